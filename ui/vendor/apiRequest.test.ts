import { afterEach, describe, expect, it, vi } from "vitest";
import { CONFIG } from "../config";
import { getApiBase, setApiBase } from "./apiBase";
import { ApiError } from "./apiError";
import { installFakeFetch, jsonResponse, onlyRequest } from "./apiFakeFetch";
import { apiRequest, apiUpload } from "./apiRequest";
import { getJwt, setJwt } from "./jwt";

afterEach(() => {
  vi.unstubAllGlobals();
  setApiBase(null);
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error("expected the request to fail");
}

describe("apiRequest answers", () => {
  it.each([
    ["a JSON body", () => jsonResponse({ a: 1 }), { a: 1 }],
    ["204 No Content", () => new Response(null, { status: 204 }), null],
    ["200 with an empty body", () => new Response("", { status: 200 }), null],
    ["200 with a body that is not JSON", () => new Response("<p>ok</p>", { status: 200 }), null],
    ["a JSON null", () => new Response("null", { status: 200 }), null],
  ])("resolves %s", async (_name, respond, expected) => {
    installFakeFetch(respond);
    await expect(apiRequest("/x")).resolves.toEqual(expected);
  });

  it.each([
    {
      name: "an error body with code and message",
      status: 400,
      text: JSON.stringify({ error: { code: "invalid_email", message: "Enter a valid email" } }),
      message: "Enter a valid email",
      code: "invalid_email",
      data: { error: { code: "invalid_email", message: "Enter a valid email" } },
    },
    {
      name: "an error body with a code only",
      status: 401,
      text: JSON.stringify({ error: { code: "unauthorized" } }),
      message: "Request failed (401)",
      code: "unauthorized",
      data: { error: { code: "unauthorized" } },
    },
    {
      name: "a JSON body without an error member",
      status: 409,
      text: JSON.stringify({ detail: "x" }),
      message: "Request failed (409)",
      code: undefined,
      data: { detail: "x" },
    },
    {
      name: "an error member that is not an object",
      status: 422,
      text: JSON.stringify({ error: "bad" }),
      message: "Request failed (422)",
      code: undefined,
      data: { error: "bad" },
    },
    {
      name: "an HTML 500 page",
      status: 500,
      text: "<html><body>Internal Server Error</body></html>",
      message: "Request failed (500)",
      code: undefined,
      data: null,
    },
    { name: "an empty 404", status: 404, text: "", message: "Request failed (404)", code: undefined, data: null },
  ])("fails with ApiError on $name", async ({ status, text, message, code, data }) => {
    installFakeFetch(() => new Response(text, { status }));
    const error = await failure(apiRequest("/x"));
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
    expect(error.status).toBe(status);
    expect(error.data).toEqual(data);
  });

  it("reports an unreachable server as network_error with status 0", async () => {
    installFakeFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    const error = await failure(apiRequest("/x", { method: "POST", body: {} }));
    expect(error.message).toBe("Could not reach the Varnel server");
    expect(error.code).toBe("network_error");
    expect(error.status).toBe(0);
    expect(error.data).toBeNull();
  });
});

describe("apiRequest requests", () => {
  it("sends the JSON content type on every request and a body only when given", async () => {
    const requests = installFakeFetch();
    await apiRequest("/meta/version");
    await apiRequest("/documents/accept", { method: "POST", body: { version: 3 } });
    const [get, post] = requests;
    expect(get?.url).toBe(`${CONFIG.serverApiBase}/meta/version`);
    expect(get?.method).toBe("GET");
    expect(get?.headers["Content-Type"]).toBe("application/json");
    expect(get?.body).toBeUndefined();
    expect(post?.method).toBe("POST");
    expect(post?.headers["Content-Type"]).toBe("application/json");
    expect(post?.body).toBe('{"version":3}');
  });

  it.each([
    { jwt: null, auth: true, expected: undefined },
    { jwt: "tok.en.1", auth: true, expected: "Bearer tok.en.1" },
    { jwt: "tok.en.1", auth: false, expected: undefined },
  ])("Authorization with jwt $jwt and auth $auth is $expected", async ({ jwt, auth, expected }) => {
    setJwt(jwt);
    const requests = installFakeFetch();
    await apiRequest("/x", { auth });
    expect(onlyRequest(requests).headers.Authorization).toBe(expected);
  });

  it("without a JWT the server's refusal is an ordinary 401 ApiError", async () => {
    installFakeFetch((request) =>
      request.headers.Authorization === undefined
        ? jsonResponse({ error: { code: "unauthorized", message: "Sign in first" } }, 401)
        : jsonResponse({}),
    );
    const error = await failure(apiRequest("/account/status"));
    expect(error).toMatchObject({ status: 401, code: "unauthorized", message: "Sign in first" });
  });

  it("follows a replaced base URL and restores the configured one", async () => {
    const requests = installFakeFetch();
    setApiBase("http://127.0.0.1:5555/api/");
    expect(getApiBase()).toBe("http://127.0.0.1:5555/api");
    await apiRequest("/stats/public");
    expect(onlyRequest(requests).url).toBe("http://127.0.0.1:5555/api/stats/public");
    setApiBase(null);
    expect(getApiBase()).toBe(CONFIG.serverApiBase);
  });
});

describe("apiUpload", () => {
  it("posts the form with only the Authorization header so the platform sets the boundary", async () => {
    setJwt("jwt-1");
    const requests = installFakeFetch(() => jsonResponse({ ok: true }));
    const form = new FormData();
    form.append("rating", "5");
    await expect(apiUpload("/reviews/submit", form)).resolves.toEqual({ ok: true });
    const request = onlyRequest(requests);
    expect(request.method).toBe("POST");
    expect(request.headers).toEqual({ Authorization: "Bearer jwt-1" });
    expect(request.body).toBe(form);
  });

  it("sends no headers at all without a JWT and builds errors like apiRequest", async () => {
    const requests = installFakeFetch(() =>
      jsonResponse({ error: { code: "image_too_large", message: "The image is too large" } }, 413),
    );
    const error = await failure(apiUpload("/reviews/submit", new FormData()));
    expect(onlyRequest(requests).headers).toEqual({});
    expect(error).toMatchObject({ status: 413, code: "image_too_large", message: "The image is too large" });
  });
});

describe("JWT storage", () => {
  it("stores a token and removes the key for null or empty", () => {
    expect(getJwt()).toBeNull();
    setJwt("abc");
    expect(localStorage.getItem("varnel_jwt")).toBe("abc");
    expect(getJwt()).toBe("abc");
    setJwt("");
    expect(localStorage.getItem("varnel_jwt")).toBeNull();
    setJwt("abc");
    setJwt(null);
    expect(getJwt()).toBeNull();
  });
});
