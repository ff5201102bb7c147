"""A manual batch in the real host window under Xvfb: after the broker login, the user opens Trade,
chooses the virtual (Demo) account, places three Buy trades of 0.10 lots on the simulator, sees them
live, closes them all, and the finished session is journalled in the window's local storage.

A picture of the trade screen with the live batch goes to tests/desktop/output/.
It binds 8790 and 8791, so it never runs beside the browser tests. From this folder:
    flock /tmp/varnel-fixed-ports.lock xvfb-run -a -s "-screen 0 1440x900x24" python3 -m unittest -v trade_test
"""
import base64
import json
import os
import shutil
import subprocess
import time
import unittest

import broker_window

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "output")
CARD = "//div[@data-testid='place-trades']"
LIST = "//div[@data-testid='trade-list']"
COUNT = 3


class ManualBatchInTheDesktop(broker_window.BrokerWindow):
    tmp_prefix = "varnel-desktop-trade-"

    def run_js(self, script):
        return self.session.execute(script)

    def wait_js(self, script, what, timeout=20):
        """Waits (bounded) until `script` returns something true, and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.run_js(script)
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"{what} did not happen within {timeout} s; the page shows: {self.page_text()[:1500]}\n"
                          f"{self.request_logs()}")
            time.sleep(0.2)

    def live_rows(self):
        return self.run_js("return document.querySelectorAll(\".trade-list-row[data-live='true']\").length;")

    def stored(self, key):
        return json.loads(self.run_js(f"return localStorage.getItem('{key}');") or "null")

    def screenshot(self, name):
        """The whole Xvfb screen (the window as the user sees it), and WebDriver's rendering of the page
        beside it, in case the screen lags behind the page."""
        os.makedirs(OUTPUT, exist_ok=True)
        shot = self.session._call("GET", "/screenshot")
        with open(os.path.join(OUTPUT, "page-" + name), "wb") as f:
            f.write(base64.b64decode(shot))
        if not shutil.which("import"):
            print("no screen picture: imagemagick's import is missing")
            return
        time.sleep(1)  # one more frame on the screen
        path = os.path.join(OUTPUT, name)
        done = subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        print("screenshots in", OUTPUT)

    def attribute(self, element, name):
        return self.session._call("GET", f"/element/{element}/attribute/{name}")

    def click_in_view(self, xpath):
        """Clicks after scrolling the element to the middle of its scroller, clear of sticky bars."""
        element = self.find(xpath)
        self.run_js(f"document.evaluate({json.dumps(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
                    ".singleNodeValue.scrollIntoView({block: 'center'});")
        self.session.click(element)

    def open_trade_on_demo(self):
        self.click("//nav[@aria-label='Main navigation']//button[@data-nav='trade']")
        self.click("//header[@class='topbar']//button[@data-login and starts-with(normalize-space(), 'Demo')]")
        self.wait_js("const b = [...document.querySelectorAll('.topbar button[data-login]')]"
                     ".find((e) => e.textContent.trim().startsWith('Demo'));"
                     "return !!b && b.getAttribute('aria-pressed') === 'true';", "the Demo account's selection")
        self.find(CARD)
        self.wait_js("const a = document.querySelector(\"[data-testid='trade-account']\");"
                     "return !!a && a.dataset.kind === 'virtual';", "the virtual account badge on the trade screen")
        self.wait_js("const p = document.querySelector(\"[data-testid='preview-price']\");"
                     "return !!p && p.textContent.trim() !== '' && p.textContent.trim() !== '—';",
                     "a price of the selected market", timeout=30)

    def set_field(self, label, text):
        """Types into the card's field as the user does (End, then Backspace over what is there)."""
        field = self.find(f"{CARD}//input[@id=//label[normalize-space()='{label}']/@for]")
        self.type_into(field, "\ue010" + "\ue003" * 12 + text)
        self.wait_js(f"return document.getElementById({json.dumps(self.attribute(field, 'id'))}).value === '{text}';",
                     f"\"{label}\" set to {text}", timeout=5)

    def size_batch(self):
        # Choosing a lot preset fills in the suggested session target and loss limit.
        self.click(f"{CARD}//button[normalize-space()='0.25']")
        self.click(f"{CARD}//button[normalize-space()='0.10']")
        self.set_field("Number of trades", str(COUNT))
        # A target far off, so a spike cannot end the session before "Close all" does.
        self.set_field("Stop when profit reaches ($)", "50")
        return self.find(f"{CARD}//button[normalize-space()='Buy ×{COUNT}' and not(@disabled)]")

    def test_a_batch_on_the_virtual_account_is_placed_closed_and_journalled(self):
        self.connect_broker()
        self.open_trade_on_demo()
        self.assertIsNone(self.stored("varnel_sessions"), "a session was journalled before any trade")

        self.session.click(self.size_batch())
        # The virtual account asks nothing before placing.
        self.wait_js(f"return document.querySelectorAll(\".trade-list-row[data-live='true']\").length === {COUNT};",
                     f"{COUNT} live trades in the list", timeout=30)
        self.assertEqual(self.run_js("return document.querySelectorAll('[role=dialog]').length;"), 0)
        self.find("//div[@role='tablist']//button[@aria-selected='true' and contains(normalize-space(), 'Boom 500')]"
                  "//span[normalize-space()='Active']")
        self.screenshot("trade-screen.png")

        self.click_in_view(f"{LIST}//button[normalize-space()='Close all' and not(@disabled)]")
        self.wait_js("return document.querySelectorAll(\".trade-list-row[data-live='true']\").length === 0;",
                     "the closing of every trade", timeout=30)
        self.wait_js("return JSON.parse(localStorage.getItem('varnel_sessions') || '[]').length > 0;",
                     "the journalled session", timeout=20)
        sessions = self.stored("varnel_sessions")
        self.assertEqual(len(sessions), 1, sessions)
        self.assertEqual(sessions[0].get("trades"), COUNT, sessions)
        self.assertEqual(sessions[0].get("symbol"), "Boom 500", sessions)
        self.assertEqual(self.live_rows(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
