"""A manual batch in the real host window under Xvfb: after the broker login, the user opens Trade,
chooses the virtual (Demo) account, places three Buy trades of 0.10 lots on the simulator, sees them
live, closes them all, and the finished session is journalled in the window's local storage. Then
the same batch is exported: Positions, History, "Today", "Deals", "Export CSV", and the host's save
dialog answered with a path of the test's, where the CSV file is checked.

Pictures of the trade screen with the live batch and of the history after the export go to
tests/desktop/output/.
It binds 8790 and 8791, so it never runs beside the browser tests. From this folder:
    flock /tmp/varnel-fixed-ports.lock xvfb-run -a -s "-screen 0 1440x900x24" python3 -m unittest -v trade_test
"""
import base64
import csv
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import broker_window
from save_dialog import answer_save_dialog, run_in_background

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "output")
CARD = "//div[@data-testid='place-trades']"
LIST = "//div[@data-testid='trade-list']"
COUNT = 3
SCREEN = "//section[@aria-label='Positions']"
DEALS_HEADER = "Time (UTC),Contract,Market,Side,Direction,Stake,Price,Profit,Currency"
# How the file writes times, amounts and prices: whole fields, no grouping, a point.
ISO_UTC = r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$"
AMOUNT = r"^-?\d+\.\d{2}$"
PRICE = r"^\d+\.\d{4}$"


def iso_utc(ms):
    """Milliseconds since the epoch as the export writes them: whole seconds, UTC, "Z"."""
    return datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def epoch_ms(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc).timestamp() * 1000


class ManualBatchInTheDesktop(broker_window.BrokerWindow):
    tmp_prefix = "varnel-desktop-trade-"
    # Away from UTC and off the whole hour, so that a local time written as UTC is seen. No summer
    # time there, so the offset the export test checks holds all year.
    host_time_zone = "Asia/Kathmandu"
    KATHMANDU_OFFSET_MINUTES = -345  # what getTimezoneOffset() answers there
    # The batch is placed once per window and the later tests work on it: None before, "failed"
    # or the (first, last) wall-clock milliseconds around its placing and closing.
    batch = None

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

    def scroll_into_view(self, xpath):
        """The element, scrolled to the middle of its scroller, clear of sticky bars."""
        element = self.find(xpath)
        self.run_js(f"document.evaluate({json.dumps(xpath)}, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
                    ".singleNodeValue.scrollIntoView({block: 'center'});")
        return element

    def click_in_view(self, xpath):
        self.session.click(self.scroll_into_view(xpath))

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

    def closed_batch(self):
        """The batch, placed, closed and journalled the first time a test asks for it; the times
        around it, in milliseconds since the epoch."""
        cls = type(self)
        if cls.batch == "failed":
            self.skipTest("the batch could not be placed and closed")
        if cls.batch is None:
            cls.batch = "failed"
            started = time.time() * 1000
            self.place_and_close_batch()
            cls.batch = (started, time.time() * 1000)
        return cls.batch

    def place_and_close_batch(self):
        self.connect_broker()
        # A new profile's first dashboard invites the user to the community channel once; the user
        # turns it down before going on.
        self.click("//div[@role='dialog']//button[normalize-space()=\"Don't show this again\"]")
        self.wait_js("return document.querySelectorAll('[role=dialog]').length === 0;", "the invitation closed")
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

    def test_a_batch_on_the_virtual_account_is_placed_closed_and_journalled(self):
        self.closed_batch()

    # --- the export of the batch's deals ---

    def choose(self, group, name, state="aria-selected"):
        """Clicks the button `name` of the screen's tab list or chip group labelled `group`, and waits
        until the page shows it chosen."""
        button = f"{SCREEN}//div[@aria-label='{group}']/button[normalize-space()='{name}']"
        self.click_in_view(button)
        self.find(f"{button}[@{state}='true']", timeout=5)

    def export_deals_to(self, path):
        """Clicks "Export CSV" and answers the host's save dialog with `path`."""
        button = self.scroll_into_view(f"{SCREEN}//button[normalize-space()='Export CSV' and not(@disabled)]")
        # The host holds the page's call while its dialog is up; the click goes on its own thread so
        # that it cannot hold the test.
        click = run_in_background(lambda: self.session.click(button))
        answer_save_dialog(path)
        click.result()

    def assertNumber(self, text, pattern, value, decimals):
        """`text` is written as `pattern` says and is `value` to its last decimal ("" for None)."""
        if value is None:
            self.assertEqual(text, "")
            return
        self.assertRegex(text, pattern)
        self.assertLessEqual(abs(float(text) - value), 0.5 * 10 ** -decimals + 1e-9, text)

    def test_b_todays_deals_are_exported_to_a_csv_file_through_the_save_dialog(self):
        started, ended = self.closed_batch()
        self.assertEqual(self.run_js("return new Date().getTimezoneOffset();"), self.KATHMANDU_OFFSET_MINUTES,
                         f"the window does not run in {self.host_time_zone}")
        self.click("//nav[@aria-label='Main navigation']//button[@data-nav='positions']")
        self.choose("Positions and history", "History")
        self.choose("Period", "Today", state="aria-pressed")
        self.choose("History lists", "Deals")
        # Each closed trade is two deals once the trade history holds it.
        self.wait_js(f"return document.querySelectorAll(\"section[aria-label='Positions'] "
                     f"[data-testid='history-row']\").length === {2 * COUNT};",
                     f"{2 * COUNT} deals of today", timeout=20)
        trades = {record["id"]: record for record in self.stored("varnel_trade_history")}
        self.assertEqual(len(trades), COUNT, trades)

        folder = tempfile.mkdtemp(prefix="export-", dir=self.tmp)
        target = os.path.join(folder, "deals of today.csv")
        self.export_deals_to(target)
        note = self.find(f"{SCREEN}//p[@role='status']")
        self.assertEqual(self.session._call("GET", f"/element/{note}/text"), f"Exported {2 * COUNT} rows to {target}")
        self.assertEqual(os.listdir(folder), ["deals of today.csv"], "a file beside the export")
        self.screenshot("history-export.png")

        with open(target, "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), data[:16])
        text = data[3:].decode("utf-8")  # strict: a byte that is not UTF-8 fails here
        self.assertTrue(text.endswith("\r\n"), text[-16:])
        lines = text[:-2].split("\r\n")
        self.assertFalse([line for line in lines if "\n" in line or "\r" in line], "a line not ended by CRLF")
        self.assertEqual(lines[0], DEALS_HEADER)
        table = list(csv.reader(lines[1:], strict=True))
        self.assertEqual([len(row) for row in table], [9] * (2 * COUNT), text)
        rows = [dict(zip(DEALS_HEADER.split(","), row)) for row in table]

        # One "in" (the trade's own side, at its opening) and one "out" (the other side, at its
        # closing, with the profit) per contract of the batch, and no other contract.
        self.assertEqual({row["Contract"] for row in rows}, set(trades))
        for contract, record in trades.items():
            with self.subTest(contract=contract):
                deals = [row for row in rows if row["Contract"] == contract]
                self.assertEqual(sorted(row["Direction"] for row in deals), ["in", "out"])
                opening, closing = sorted(deals, key=lambda row: row["Direction"])
                self.assertEqual((opening["Side"], closing["Side"]), ("buy", "sell"))
                self.assertEqual((opening["Time (UTC)"], closing["Time (UTC)"]),
                                 (iso_utc(record["openTime"]), iso_utc(record["closeTime"])))
                self.assertNumber(opening["Price"], PRICE, record["entryPrice"], 4)
                self.assertNumber(closing["Price"], PRICE, record["exitPrice"], 4)
                self.assertNumber(opening["Profit"], AMOUNT, None, 2)
                self.assertNumber(closing["Profit"], AMOUNT, record["pl"], 2)
                for row in deals:
                    self.assertEqual((row["Market"], row["Currency"]), ("Boom 500", "USD"))
                    self.assertNumber(row["Stake"], AMOUNT, record["stake"], 2)
        # The times are the real moments in UTC: within the batch as the test's clock saw it (the
        # broker counts whole seconds, hence the second of slack), and never local time marked "Z".
        for row in rows:
            with self.subTest(time=row["Time (UTC)"], direction=row["Direction"]):
                self.assertRegex(row["Time (UTC)"], ISO_UTC)
                self.assertGreaterEqual(epoch_ms(row["Time (UTC)"]), started - 2000)
                self.assertLessEqual(epoch_ms(row["Time (UTC)"]), ended + 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
