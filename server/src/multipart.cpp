/*
 * Splits a multipart/form-data body held in memory into its named parts, copying out each part's
 * bytes. The entry function takes the boundary from the Content-Type header and walks the body
 * from delimiter to delimiter; the same parameter lookup also reads each part's
 * Content-Disposition line. The first malformed piece ends the walk with an error, so a caller
 * gets either all the parts or none.
 */
#include "multipart.hpp"

#include "fields.hpp"

namespace varnel {

namespace {

// Value of a `key=value` parameter in a header, quoted or not.
std::optional<std::string> header_param(std::string_view header, std::string_view key) {
  size_t pos = 0;
  while ((pos = header.find(key, pos)) != std::string_view::npos) {
    // A hit inside a longer word is skipped: looking for "name" in `form-data; filename="a"` finds
    // it after an 'e', so the search goes on.
    const bool starts = pos == 0 || header[pos - 1] == ';' || header[pos - 1] == ' ';
    const size_t after = pos + key.size();
    if (starts && after < header.size() && header[after] == '=') {
      std::string_view rest = header.substr(after + 1);
      if (!rest.empty() && rest.front() == '"') {
        const auto end = rest.find('"', 1);
        // A quoted value may hold ';', but without its closing quote the parameter counts as
        // absent.
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(rest.substr(1, end - 1));
      }
      return trim(rest.substr(0, rest.find(';')));
    }
    pos = after;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::vector<FormPart>, std::string> parse_multipart(std::string_view content_type,
                                                                  std::string_view body) {
  if (lower_ascii(content_type.substr(0, 19)) != "multipart/form-data")
    return std::unexpected(std::string("expected a multipart/form-data body"));
  const auto boundary = header_param(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200)
    return std::unexpected(std::string("the multipart boundary is missing"));
  const std::string delimiter = "--" + *boundary;

  std::vector<FormPart> parts;
  size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return std::unexpected(std::string("the multipart body has no parts"));
  pos += delimiter.size();
  while (true) {
    // `pos` sits just behind a delimiter that was found, so it is at most body.size() and substr
    // cannot throw; a body ending here yields an empty view and the error below.
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return std::unexpected(std::string("malformed multipart delimiter"));
    pos += 2;
    const auto header_end = body.find("\r\n\r\n", pos);
    if (header_end == std::string_view::npos)
      return std::unexpected(std::string("malformed multipart headers"));
    // The CRLF before a delimiter belongs to the delimiter, so it is matched here and kept out of
    // the part's data.
    const auto next = body.find("\r\n" + delimiter, header_end + 4);
    if (next == std::string_view::npos)
      return std::unexpected(std::string("the multipart body is cut short"));

    FormPart part;
    std::string_view headers = body.substr(pos, header_end - pos);
    while (!headers.empty()) {
      const auto eol = headers.find("\r\n");
      const std::string_view line = headers.substr(0, eol);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string name = lower_ascii(trim(line.substr(0, colon)));
        const std::string value = trim(line.substr(colon + 1));
        if (name == "content-disposition") {
          part.name = header_param(value, "name").value_or("");
          // The mere presence of the parameter marks a file, even with an empty filename.
          if (auto filename = header_param(value, "filename")) {
            part.is_file = true;
            part.filename = *filename;
          }
        } else if (name == "content-type") {
          part.content_type = value;
        }
      }
      if (eol == std::string_view::npos) break;
      headers.remove_prefix(eol + 2);
    }
    if (part.name.empty()) return std::unexpected(std::string("a multipart part has no name"));
    part.data = std::string(body.substr(header_end + 4, next - header_end - 4));
    parts.push_back(std::move(part));
    // Checked after the push, so 20 parts pass and the 21st is refused.
    if (parts.size() > 20) return std::unexpected(std::string("too many multipart parts"));
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace varnel
