"""Saving an export from the real host window under Xvfb: the page calls `save_file`, the host
shows the system's save dialog over the window, and the test answers it with the keyboard.

Needs no server. From this folder:
    xvfb-run -a -s "-screen 0 1440x900x24" /usr/bin/python3 -m unittest -v export_test
"""
import os
import signal
import tempfile
import time
import unittest

from desktop_env import WRAPPER, host_env, read, remove_run_files
from save_dialog import (accept_save_dialog, answer_replace_question, answer_save_dialog, cancel_save_dialog,
                         run_in_background, save_dialog)
from webdriver import Driver, WebDriverError
from x11 import TopLevel

# UTF-8 beyond ASCII, Windows line ends and a character outside the basic plane.
CONTENT = "Zeit;Gewinn\r\n12:00;\u20ac 1,50 \u2014 \u2713 \U0001F600\n"

SAVE = """
    const done = arguments[arguments.length - 1];
    window.__VARNEL_HOST__.invoke("save_file", arguments[0])
      .then((value) => done({ value }), (error) => done({ error: String(error) }));"""


class WindowTest(unittest.TestCase):
    """One host window for the tests of a class, with a download folder named in user-dirs.dirs."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="varnel-desktop-export-")
        cls.env = host_env(cls.tmp)
        # The dialog opens in the download folder the user's XDG settings name.
        cls.downloads = os.path.join(cls.env["HOME"], "Downloads")
        os.makedirs(cls.downloads)
        with open(os.path.join(cls.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        cls.driver = Driver(cls.env, os.path.join(cls.tmp, "webdriver.log"))
        try:
            cls.session = cls.driver.session(WRAPPER, ["--automation"])
            if not cls.session.wait_for("return document.readyState === 'complete' && !!window.__VARNEL_HOST__", 30):
                raise RuntimeError("the page did not load")
        except BaseException:
            cls.driver.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.stop()
        remove_run_files(cls.tmp)

    def start_save(self, suggested_name, content=CONTENT, mime_type="text/csv"):
        args = {"suggested_name": suggested_name, "content": content, "mime_type": mime_type}
        return run_in_background(lambda: self.session.execute_async(SAVE, args))


class SavingAnExport(WindowTest):
    def folder(self, name):
        path = os.path.join(self.tmp, name)
        os.makedirs(path)
        return path

    def test_saving_at_a_typed_path_writes_the_exact_bytes(self):
        target = os.path.join(self.folder("chosen"), "history-export.csv")
        pending = self.start_save("trade-history.csv")
        answer_save_dialog(target)
        self.assertEqual(pending.result(), {"value": {"path": target}})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), CONTENT.encode("utf-8"))
        self.assertEqual(os.listdir(os.path.dirname(target)), ["history-export.csv"])

    def test_the_dialog_opens_in_downloads_with_the_cleaned_name(self):
        pending = self.start_save("../../.config/trades\u202e.csv", content="")
        accept_save_dialog()
        path = os.path.join(self.downloads, "trades.csv")
        self.assertEqual(pending.result(), {"value": {"path": path}})
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"")
        os.remove(path)

    def test_an_existing_file_is_replaced_only_when_the_user_agrees(self):
        # The suggested name in the folder the dialog opens in, so nothing is typed.
        target = os.path.join(self.downloads, "replace-me.csv")
        with open(target, "wb") as f:
            f.write(b"old")
        self.addCleanup(os.remove, target)
        before = sorted(os.listdir(self.downloads))
        # Declined: the dialog stays for another choice; cancelling it then leaves the file alone.
        pending = self.start_save("replace-me.csv")
        with save_dialog() as dialog:
            dialog.press("Return")
            answer_replace_question(dialog, replace=False)
            self.assertTrue(dialog.is_open())
            dialog.focus()
            dialog.press("Escape")
        self.assertEqual(pending.result(), {"value": None})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"old")
        # Agreed: the new content replaces the old, and nothing else is left in the folder.
        pending = self.start_save("replace-me.csv")
        with save_dialog() as dialog:
            dialog.press("Return")
            answer_replace_question(dialog, replace=True)
        self.assertEqual(pending.result(), {"value": {"path": target}})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), CONTENT.encode("utf-8"))
        self.assertEqual(sorted(os.listdir(self.downloads)), before)

    def test_escape_cancels_and_writes_nothing(self):
        before = sorted(os.listdir(self.downloads))
        pending = self.start_save("cancelled.csv")
        cancel_save_dialog()
        self.assertEqual(pending.result(), {"value": None})
        self.assertEqual(sorted(os.listdir(self.downloads)), before)


class ClosingWhileTheDialogIsOpen(WindowTest):
    def test_a_termination_request_closes_the_dialog_and_the_program(self):
        before = read(self.env["VARNEL_EXIT_LOG"])
        pending = self.start_save("never.csv")
        TopLevel("Save File").close()  # the dialog is up
        window = TopLevel()
        try:
            pid = window.pid()
        finally:
            window.close()
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 20
        while read(self.env["VARNEL_EXIT_LOG"]) == before and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(read(self.env["VARNEL_EXIT_LOG"])[len(before):].strip(), "0")
        try:
            self.assertEqual(pending.result(), {"value": None})
        except WebDriverError:
            pass  # the window may be gone before the driver hears the answer
        self.assertEqual(os.listdir(self.downloads), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
