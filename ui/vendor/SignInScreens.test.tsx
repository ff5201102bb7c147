import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { jsonResponse } from "./apiFakeFetch";
import { AccountProvider, useAccount } from "./AccountContext";
import { errorAnswer, installFakeServer, type FakeServer } from "./accountFakeServer";
import { REMEMBERED_EMAILS_KEY } from "./rememberedEmails";
import { SignInScreens } from "./SignInScreens";

function SignedInOr() {
  const { user } = useAccount();
  return user === null ? <SignInScreens /> : <p>Signed in as {user.email}</p>;
}

function renderScreens() {
  render(
    <AccountProvider>
      <SignedInOr />
    </AccountProvider>,
  );
}

const remembered = () => JSON.parse(localStorage.getItem(REMEMBERED_EMAILS_KEY) ?? "null") as unknown;

let server: FakeServer;
beforeEach(() => {
  server = installFakeServer();
});
afterEach(() => vi.unstubAllGlobals());

describe("sign-in", () => {
  it("sends the trimmed e-mail with its case and remembers it trimmed and lower-cased", async () => {
    const user = userEvent.setup();
    localStorage.setItem(REMEMBERED_EMAILS_KEY, JSON.stringify(["a@x.io", "b@x.io", "c@x.io", "d@x.io", "e@x.io"]));
    renderScreens();
    await user.type(await screen.findByLabelText("Email"), "  Ada@Example.COM ");
    await user.type(screen.getByLabelText("Password"), " pass word{Enter}");
    await screen.findByText("Signed in as ada@example.com");
    expect(server.calls("POST /auth/login")[0]?.json).toEqual({ email: "Ada@Example.COM", password: " pass word" });
    expect(remembered()).toEqual(["ada@example.com", "a@x.io", "b@x.io", "c@x.io", "d@x.io"]);
  });

  it("with remember off, the address is removed from the list", async () => {
    const user = userEvent.setup();
    localStorage.setItem(REMEMBERED_EMAILS_KEY, JSON.stringify(["a@x.io", "ada@example.com"]));
    renderScreens();
    await user.type(await screen.findByLabelText("Email"), "ADA@example.com");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByLabelText("Remember my email on this device"));
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    await screen.findByText(/Signed in as/);
    expect(remembered()).toEqual(["a@x.io"]);
  });

  it.each([
    ["empty fields", "", "", "Enter your email and password"],
    ["a refused password", "ada@example.com", "bad", "Invalid email or password"],
  ])("shows an error for %s and keeps the form filled", async (_name, email, password, message) => {
    server.on("POST /auth/login", errorAnswer(401, "invalid_credentials", "Invalid email or password"));
    const user = userEvent.setup();
    renderScreens();
    const field = await screen.findByLabelText("Email");
    if (email) await user.type(field, email);
    if (password) await user.type(screen.getByLabelText("Password"), password);
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(field).toHaveValue(email);
  });

  it("an error that is no ApiError shows the fallback text", async () => {
    server.on("POST /auth/login", () => jsonResponse(null));
    const user = userEvent.setup();
    renderScreens();
    await user.type(await screen.findByLabelText("Email"), "a@x.io");
    await user.type(screen.getByLabelText("Password"), "pw{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Sign in failed");
  });

  it("offers remembered addresses: choosing fills the field, the cross forgets one", async () => {
    const user = userEvent.setup();
    localStorage.setItem(REMEMBERED_EMAILS_KEY, JSON.stringify(["a@x.io", "b@x.io"]));
    renderScreens();
    await user.click(await screen.findByLabelText("Email"));
    const list = screen.getByRole("listbox", { name: "Remembered emails" });
    const forget = screen.getAllByTitle("Forget this email")[0];
    if (forget === undefined) throw new Error("no forget button");
    await user.click(forget);
    expect(remembered()).toEqual(["b@x.io"]);
    await user.click(screen.getByRole("button", { name: "b@x.io" }));
    expect(screen.getByLabelText("Email")).toHaveValue("b@x.io");
    expect(screen.getByLabelText("Password")).toHaveFocus();
    expect(list).not.toBeInTheDocument();
  });

  it.each([
    ["not a list", JSON.stringify({ a: 1 })],
    ["not JSON", "[oops"],
  ])("a stored list that is %s reads as empty", async (_name, stored) => {
    localStorage.setItem(REMEMBERED_EMAILS_KEY, stored);
    const user = userEvent.setup();
    renderScreens();
    await user.click(await screen.findByLabelText("Email"));
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });
});

describe("registration", () => {
  async function openRegister() {
    const user = userEvent.setup();
    renderScreens();
    await user.click(await screen.findByRole("button", { name: "Create one" }));
    expect(screen.getByRole("heading", { name: "Create your Varnel account" })).toBeInTheDocument();
    return user;
  }

  it("enables the button only when the form is complete, then registers with trimmed values", async () => {
    const user = await openRegister();
    await waitFor(() => expect(screen.getByLabelText("Country")).toHaveValue("Malta"));
    const create = screen.getByRole("button", { name: "Create account" });
    await user.type(screen.getByLabelText("First name"), " Ada ");
    await user.type(screen.getByLabelText("Last name"), "Trader");
    await user.type(screen.getByLabelText("Email"), " Ada@Example.com ");
    await user.type(screen.getByLabelText("Password"), "secret#1");
    expect(screen.getByText("An uppercase letter").closest("li")).toHaveAttribute("data-ok", "false");
    await user.type(screen.getByLabelText("Confirm password"), "Secret#1");
    expect(create).toBeDisabled();

    await user.clear(screen.getByLabelText("Password"));
    await user.type(screen.getByLabelText("Password"), "Secret#2");
    expect(screen.getByText("Passwords don't match")).toBeInTheDocument();
    expect(create).toBeDisabled();
    await user.clear(screen.getByLabelText("Confirm password"));
    await user.type(screen.getByLabelText("Confirm password"), "Secret#2");
    expect(screen.queryByText("Passwords don't match")).not.toBeInTheDocument();
    expect(create).toBeEnabled();
    await user.click(create);
    await screen.findByText(/Signed in as/);
    expect(server.calls("POST /auth/register")[0]?.json).toEqual({
      email: "Ada@Example.com",
      first_name: "Ada",
      last_name: "Trader",
      password: "Secret#2",
    });
  });

  it("shows the server's refusal", async () => {
    server.on("POST /auth/register", errorAnswer(409, "email_taken", "An account with this email already exists"));
    server.on("GET /meta/detect_country", () => jsonResponse({}));
    const user = await openRegister();
    expect(screen.getByLabelText("Country")).toHaveValue("");
    await user.type(screen.getByLabelText("First name"), "A");
    await user.type(screen.getByLabelText("Last name"), "B");
    await user.type(screen.getByLabelText("Email"), "a@b.io");
    await user.type(screen.getByLabelText("Password"), "Secret#1");
    await user.type(screen.getByLabelText("Confirm password"), "Secret#1{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("An account with this email already exists");
  });
});

describe("password reset", () => {
  it("walks from the e-mail through the code and the new password to done", async () => {
    server.on("POST /auth/verify_reset_code", (r) =>
      (r.json as { code: string }).code === "123456"
        ? jsonResponse({ reset_token: "rt-1" })
        : errorAnswer(400, "invalid_code", "Invalid or expired code")(r),
    );
    const user = userEvent.setup();
    renderScreens();
    await user.click(await screen.findByRole("button", { name: "Forgot password?" }));
    await user.click(screen.getByRole("button", { name: "Send reset code" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Enter your email");

    await user.type(screen.getByLabelText("Email"), " ada@example.com {Enter}");
    await screen.findByText(/a 6-digit code was just sent/);
    expect(server.calls("POST /auth/forgot_password")[0]?.json).toEqual({ email: "ada@example.com" });
    const verify = screen.getByRole("button", { name: "Verify code" });
    expect(verify).toBeDisabled();

    fireEvent.paste(screen.getByLabelText("Digit 1"), { clipboardData: { getData: () => "654321" } });
    await user.click(verify);
    expect(await screen.findByRole("alert")).toHaveTextContent("Invalid or expired code");
    fireEvent.paste(screen.getByLabelText("Digit 1"), { clipboardData: { getData: () => "123456" } });
    await user.click(verify);

    const save = await screen.findByRole("button", { name: "Set new password" });
    await user.type(screen.getByLabelText("New password"), "Better#9");
    expect(save).toBeDisabled();
    await user.type(screen.getByLabelText("Confirm new password"), "Better#9{Enter}");
    await screen.findByText("Your password has been changed. You can now sign in with your new password.");
    expect(server.calls("POST /auth/reset_password")[0]?.json).toEqual({ reset_token: "rt-1", password: "Better#9" });
    await user.click(screen.getByRole("button", { name: "Back to sign in" }));
    expect(screen.getByRole("heading", { name: "Sign in to Varnel" })).toBeInTheDocument();
  });

  it("'Use a different email' returns to the first step and clears the code and the error", async () => {
    server.on("POST /auth/verify_reset_code", errorAnswer(400, "invalid_code", "Invalid or expired code"));
    const user = userEvent.setup();
    renderScreens();
    await user.click(await screen.findByRole("button", { name: "Forgot password?" }));
    await user.type(screen.getByLabelText("Email"), "a@b.io{Enter}");
    fireEvent.paste(await screen.findByLabelText("Digit 1"), { clipboardData: { getData: () => "111111" } });
    await user.click(screen.getByRole("button", { name: "Verify code" }));
    await screen.findByRole("alert");
    await user.click(screen.getByRole("button", { name: "Use a different email" }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Send reset code" }));
    expect(await screen.findByLabelText("Digit 1")).toHaveValue("");
  });
});
