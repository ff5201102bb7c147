// Reviews: the approved public list, the user's own review, and submission with an optional photo.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "app.hpp"
#include "endpoints.hpp"
#include "image_metadata.hpp"
#include "image_type.hpp"
#include "multipart.hpp"
#include "password.hpp"

namespace varnel {

namespace {

constexpr size_t k_max_image_bytes = 5 * 1024 * 1024;
constexpr size_t k_max_body_chars = 2000;
constexpr int64_t k_public_limit = 200;

// Null columns leave their key out of the answer instead of sending null. `with_status` is set for
// the author's own review; the public list omits it, as all its entries are approved.
nlohmann::json review_json(const Statement& s, bool with_status) {
  // Columns: id, name, country_name, created_at, rating, body, image_path, admin_reply, admin_reply_by,
  // status
  nlohmann::json r = {{"id", s.i64(0)},
                      {"name", s.text(1)},
                      {"created_at", utc_text(s.i64(3))},
                      {"rating", s.i64(4)},
                      {"body", s.text(5)}};
  if (!s.is_null(2)) r["country_name"] = s.text(2);
  if (!s.is_null(6)) r["image_path"] = s.text(6);
  if (!s.is_null(7)) r["admin_reply"] = s.text(7);
  if (!s.is_null(8)) r["admin_reply_by"] = s.text(8);
  if (with_status) r["status"] = s.text(9);
  return r;
}

// The column order is a contract with `review_json`, which reads by position, so change both
// together. The trailing space lets callers append their WHERE clause directly.
constexpr const char* k_review_select =
    "SELECT r.id, TRIM(u.first_name || ' ' || u.last_name), u.country_name, r.created_at, r.rating, r.body, "
    "r.image_path, r.admin_reply, r.admin_reply_by, r.status FROM reviews r JOIN users u ON u.id = "
    "r.user_id ";

// Newest first by id, and cut off at the limit without any sign in the answer that older reviews
// exist.
HttpResponse list(Context& ctx) {
  nlohmann::json out = nlohmann::json::array();
  auto s =
      ctx.db().query(std::string(k_review_select) + "WHERE r.status = 'approved' ORDER BY r.id DESC LIMIT ?",
                     k_public_limit);
  while (s.next()) out.push_back(review_json(s, false));
  return ok({{"reviews", out}});
}

// The newest review is returned whatever its status, so an author can see that it was rejected;
// after a new submission, that one takes its place. No review at all is answered with null.
HttpResponse mine(Context& ctx) {
  auto s = ctx.db().query(std::string(k_review_select) + "WHERE r.user_id = ? ORDER BY r.id DESC LIMIT 1",
                          ctx.me().id);
  if (!s.next()) return ok({{"review", nullptr}});
  return ok({{"review", review_json(s, true)}});
}

// Writes the photo under a generated name; the client's file name is never used.
std::string store_image(const std::string& dir, const std::string& data, const ImageType& type) {
  // The 32 hex digits and the extension form the name that the image route accepts. Changing the
  // length or adding an image type here means changing its pattern too, or stored photos won't be
  // served.
  const std::string name = random_hex(16) + "." + type.extension;
  const std::string path = dir + "/" + name;
  // O_EXCL makes an existing name an error instead of overwriting another review's photo.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot store review image");
  const bool ok_write = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ::close(fd);
  // A short write counts as failure just like an error, and the partial file is removed so that no
  // cut-off photo stays behind.
  if (!ok_write) {
    ::unlink(path.c_str());
    throw std::runtime_error("cannot store review image");
  }
  return name;
}

// The result of `unlink` is ignored on purpose of its callers: they are already reporting another
// failure, which a missing file must not replace.
void remove_image(const std::string& dir, const std::string& name) { ::unlink((dir + "/" + name).c_str()); }

// Pending and approved reviews both count as live. Only a rejected author, or one without any
// review, may submit.
bool has_live_review(Connection& c, int64_t user_id) {
  auto s = c.query("SELECT 1 FROM reviews WHERE user_id = ? AND status != 'rejected' LIMIT 1", user_id);
  return s.next();
}

[[noreturn]] void refuse_second_review() { fail(409, "review_exists", "You have already written a review"); }

// Works in a fixed order: check the whole form, look for a live review, write the photo, then
// insert the row. A refused form therefore leaves nothing on disk or in the database.
HttpResponse submit(Context& ctx) {
  auto parts = parse_multipart(ctx.req().content_type, ctx.req().body);
  if (!parts) fail(400, "invalid_form", "The review form could not be read: " + parts.error());
  std::optional<std::string> rating_text, body;
  const FormPart* image = nullptr;
  // If a field is repeated the last one wins, and unknown parts are ignored. An empty file part,
  // as browsers send when no photo was chosen, counts as no photo. `image` points into `parts`,
  // which must outlive it.
  for (const auto& p : *parts) {
    if (p.name == "rating" && !p.is_file) rating_text = p.data;
    else if (p.name == "body" && !p.is_file) body = p.data;
    else if (p.name == "image" && p.is_file && !p.data.empty()) image = &p;
  }
  // A missing rating, text that is not a number and values such as 0 or 6 all end in the same
  // refusal; 1 and 5 are both allowed.
  const auto rating = rating_text ? parse_int(trim(*rating_text)) : std::nullopt;
  if (!rating || *rating < 1 || *rating > 5) fail(400, "invalid_rating", "Choose a star rating");
  const std::string text = body ? trim(*body) : std::string();
  if (text.empty()) fail(400, "invalid_body", "Write a few words about your experience");
  if (!valid_utf8(text)) fail(400, "invalid_body", "The review text must be UTF-8");
  if (text.size() > k_max_body_chars * 4) fail(400, "invalid_body", "The review is too long");
  std::optional<ImageType> type;
  std::string photo;
  if (image) {
    if (image->data.size() > k_max_image_bytes)
      fail(413, "image_too_large", "The photo must be 5 MB or smaller");
    // The type is judged from the bytes, not from what the client claims, and it also decides the
    // stored extension.
    type = sniff_image(image->data);
    if (!type) fail(400, "invalid_image", "The photo must be a PNG, JPEG or WebP image");
    // Phone photos carry where they were taken; only the picture itself is stored.
    auto clean = strip_image_metadata(image->data, type->extension);
    if (!clean) fail(400, "invalid_image", "The photo could not be read - please choose another one");
    photo = std::move(*clean);
  }

  auto& c = ctx.db();
  const int64_t me = ctx.me().id;
  // This early check spares the photo write in the usual case, but it can't settle two submits at
  // once; the insert does that.
  if (has_live_review(c, me)) refuse_second_review();
  std::optional<std::string> image_name;
  // The file is written before the row, so a stored review never names a photo that is not there
  // yet. The price is that each failure below has to remove the file.
  if (image) image_name = store_image(ctx.app().uploads_dir(), photo, *type);
  // The unique index on live reviews settles submits that race past the check above: the loser
  // inserts nothing and its photo is removed again.
  std::optional<int64_t> inserted;
  try {
    auto s = c.query(
        "INSERT INTO reviews (user_id, rating, body, image_path, status, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 'pending', ?, ?) ON CONFLICT DO NOTHING RETURNING id",
        me, *rating, text, image_name, ctx.now(), ctx.now());
    // On a conflict the statement returns no row and raises no error, so `inserted` stays empty
    // and the refusal further down takes over.
    if (s.next()) inserted = s.i64(0);
    s.run();
  } catch (...) {
    // With no row pointing to it, the photo would stay on disk unused, so it is removed before the
    // original error is passed on.
    if (image_name) remove_image(ctx.app().uploads_dir(), *image_name);
    throw;
  }
  if (!inserted) {
    if (image_name) remove_image(ctx.app().uploads_dir(), *image_name);
    refuse_second_review();
  }
  // Reads the new row back through the shared select, because the author's name and country come
  // from the users table. The answer then has the same shape as `mine`.
  auto s = c.query(std::string(k_review_select) + "WHERE r.id = ?", *inserted);
  s.next();
  return ok({{"review", review_json(s, true)}});
}

}  // namespace

void register_review_routes(App& app) {
  auto& r = app.router();
  r.add("GET", "/api/reviews", Access::user, list);
  r.add("GET", "/api/reviews/mine", Access::user, mine);
  r.add("POST", "/api/reviews/submit", Access::user, submit);
}

}  // namespace varnel
