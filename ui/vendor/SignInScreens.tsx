// The card shown while nobody is signed in: sign in, create an account, or reset the password.

import { useState } from "react";
import { BrandMark } from "../shell/BrandMark";
import "./account.css";
import { RegisterView } from "./RegisterView";
import { ResetView } from "./ResetView";
import { SignInView } from "./SignInView";

type View = "sign-in" | "register" | "reset";

const TITLES: Record<View, string> = {
  "sign-in": "Sign in to Varnel",
  register: "Create your Varnel account",
  reset: "Reset your password",
};

export function SignInScreens() {
  const [view, setView] = useState<View>("sign-in");
  const toSignIn = () => setView("sign-in");
  return (
    <div className="veil">
      <div className="veil-card auth-card">
        <BrandMark />
        <h1 className="auth-title">{TITLES[view]}</h1>
        {view === "sign-in" && <SignInView onRegister={() => setView("register")} onForgot={() => setView("reset")} />}
        {view === "register" && <RegisterView onSignIn={toSignIn} />}
        {view === "reset" && <ResetView onSignIn={toSignIn} />}
      </div>
    </div>
  );
}
