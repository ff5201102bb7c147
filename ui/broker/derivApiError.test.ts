import { DerivApiError, derivApiErrorFrom } from "./derivApiError";

describe("derivApiErrorFrom", () => {
  // The broker's answer body, and what the user reads of it.
  it.each([
    [
      "REST: the documented errors list",
      401,
      { errors: [{ status: 401, code: "TokenExpired", message: "The access token has expired." }], meta: {} },
      "The access token has expired.",
      "TokenExpired",
    ],
    [
      "REST: an error with a code only",
      404,
      { errors: [{ status: 404, code: "AccountNotFound" }] },
      "AccountNotFound",
      "AccountNotFound",
    ],
    [
      "OAuth: error and error_description",
      400,
      { error: "invalid_grant", error_description: "Refresh token has already been used" },
      "Refresh token has already been used",
      "invalid_grant",
    ],
    ["OAuth: error alone", 401, { error: "invalid_client" }, "invalid_client", "invalid_client"],
    [
      "an error object with a message",
      400,
      { error: { code: "Used", message: "Code already used" } },
      "Code already used",
      "Used",
    ],
    ["a top-level message", 500, { message: "Internal error" }, "Internal error", null],
    ["an empty errors list", 503, { errors: [] }, "Deriv API error (503)", null],
    ["an empty body object", 502, {}, "Deriv API error (502)", null],
  ])("%s", (_name, status, body, message, brokerCode) => {
    const error = derivApiErrorFrom(status, JSON.stringify(body));
    expect(error).toBeInstanceOf(DerivApiError);
    expect(error).toMatchObject({ message, code: status, brokerCode });
  });

  it("keeps the generic text for a body that is not JSON", () => {
    expect(derivApiErrorFrom(502, "<html>Bad gateway</html>")).toMatchObject({
      message: "Deriv API error (502)",
      code: 502,
      brokerCode: null,
    });
  });
});
