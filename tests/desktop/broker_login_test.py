"""The broker login in the real host window under Xvfb, against the real Varnel server and broker
simulator on the local profile's fixed loopback ports (the addresses the embedded UI was built with).

The user signs in to Varnel through the sign-in screen, presses "Login with Deriv" (the host records
the authorisation address instead of launching a browser, VARNEL_TEST_URL_LOG), the approval is given
on the simulator, the redirect goes through the Varnel server's relay page, and the "varnel" address
that page forwards to is handed to a second start of the host, which passes it to the running window.

It binds 8790 and 8791, so it never runs beside the browser tests. From this folder:
    flock /tmp/varnel-e2e.lock xvfb-run -a -s "-screen 0 1440x900x24" python3 -m unittest -v broker_login_test
"""
import json
import re
import subprocess
import time
import unittest
import urllib.parse

import broker_window
from broker_window import ALICE_ACCOUNTS, BROKER, BROKER_PORT, HOST, SERVER, http
from desktop_env import read


class BrokerLoginThroughTheDesktop(broker_window.BrokerWindow):
    def test_login_with_deriv_completes_through_the_relay_page_and_a_second_start(self):
        self.sign_in_to_varnel()

        self.assertEqual(self.opened_oauth_urls(), [])
        self.click("//button[normalize-space()='Login with Deriv']")
        self.wait_text(lambda t: "Waiting for Deriv sign-in" in t, "the waiting card")
        deadline = time.monotonic() + 10
        while not self.opened_oauth_urls() and time.monotonic() < deadline:
            time.sleep(0.1)
        opened = self.opened_oauth_urls()
        self.assertEqual(len(opened), 1, read(self.env["VARNEL_TEST_URL_LOG"]))
        auth = urllib.parse.urlsplit(opened[0])
        self.assertEqual((auth.scheme, auth.netloc, auth.path), ("http", f"127.0.0.1:{BROKER_PORT}", "/oauth2/auth"))
        query = dict(urllib.parse.parse_qsl(auth.query))
        self.assertEqual(query["response_type"], "code")
        self.assertEqual(query["code_challenge_method"], "S256")
        self.assertEqual(query["redirect_uri"], f"{SERVER}/deriv-callback")

        # The user approves as "alice" on the simulator's page.
        status, _, body = http("POST", f"{BROKER}/oauth2/auth/approve",
                               {**query, "login": "alice", "decision": "approve"})
        self.assertEqual(status, 200, body)
        redirect = json.loads(body)["redirect_to"]
        redirected = urllib.parse.urlsplit(redirect)
        self.assertEqual(f"{redirected.scheme}://{redirected.netloc}{redirected.path}", query["redirect_uri"])
        params = dict(urllib.parse.parse_qsl(redirected.query))
        self.assertEqual(params["state"], query["state"])
        self.assertTrue(params.get("code"), redirect)

        # The browser lands on the Varnel server's relay page, which forwards it to the deep link.
        target = self.relay_target(redirect)
        self.assertEqual(target, "varnel://deriv-callback?" + redirected.query)

        # Still waiting: nothing has reached the window yet.
        self.assertNotIn("Deriv connected", self.page_text())

        # The system starts the program with the deep link; the running window takes it over.
        second = subprocess.run([HOST, target], env=self.env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertEqual(len(self.session.window_handles()), 1)

        text = self.wait_text(
            lambda t: "Deriv connected" in t and re.search(r"Real ·\s*\$", t) and re.search(r"Demo ·\s*\$", t),
            "the broker session (balance pills and \"Deriv connected\")", timeout=40)
        self.assertNotIn("Connect your Deriv account", text)
        self.assertEqual(self.session.execute("return localStorage.getItem('varnel_oauth_pending');"), None)

        # The window's broker session is alice's, on the simulator.
        status, _, body = http("GET", f"{BROKER}/control/state")
        self.assertEqual(status, 200, body)
        logins = {s.get("loginid") for s in json.loads(body)["sockets"]}
        self.assertTrue(logins & ALICE_ACCOUNTS, body)
        # The login finished without another trip to the browser.
        self.assertEqual(len(self.opened_oauth_urls()), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
