"""Answering the host's save dialog on the test display with the keyboard, as a user would. Start
the page's save first (it waits for the answer); then call one of these from the test.

    pending = run_in_background(lambda: session.execute_async(...))
    answer_save_dialog("/tmp/some/folder/file.csv")
    result = pending.result()
"""
import threading

from x11 import TopLevel

# The title of the host's save dialog.
DIALOG_TITLE = "Save File"


def _with_dialog(keys, timeout):
    dialog = TopLevel(DIALOG_TITLE, timeout)
    try:
        dialog.focus()
        keys(dialog)
        if not dialog.wait_closed(timeout):
            raise AssertionError("the save dialog stayed open")
    finally:
        dialog.close()


def answer_save_dialog(path, timeout=15):
    """Replaces the suggested name with a full path and saves there."""
    def keys(dialog):
        dialog.press("Control_L", "a")
        dialog.type_text(path)
        dialog.press("Return")
    _with_dialog(keys, timeout)


def accept_save_dialog(timeout=15):
    """Saves under the suggested name in the folder the dialog opened in."""
    _with_dialog(lambda dialog: dialog.press("Return"), timeout)


def cancel_save_dialog(timeout=15):
    """Closes the dialog with Escape: nothing is saved."""
    _with_dialog(lambda dialog: dialog.press("Escape"), timeout)


class Pending:
    """A blocking call (a WebDriver request waiting on the dialog) run on its own thread."""

    def __init__(self, call):
        self._value = None
        self._error = None
        self._thread = threading.Thread(target=self._run, args=(call,), daemon=True)
        self._thread.start()

    def _run(self, call):
        try:
            self._value = call()
        except BaseException as e:  # handed to the test in result()
            self._error = e

    def result(self, timeout=30):
        self._thread.join(timeout)
        if self._thread.is_alive():
            raise AssertionError("the page's save did not finish")
        if self._error is not None:
            raise self._error
        return self._value


def run_in_background(call):
    return Pending(call)
