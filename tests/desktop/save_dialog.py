"""Answering the host's save dialog on the test display with the keyboard, as a user would. Start
the page's save first (it waits for the answer); then call one of these from the test.

    pending = run_in_background(lambda: session.execute_async(...))
    answer_save_dialog("/tmp/some/folder/file.csv")
    result = pending.result()
"""
import threading
from contextlib import contextmanager

from x11 import TopLevel

# The title of the host's save dialog.
DIALOG_TITLE = "Save File"


@contextmanager
def save_dialog(timeout=15):
    """The open save dialog, focused, for steps of a test's own; it must be closed at the end."""
    dialog = TopLevel(DIALOG_TITLE, timeout)
    try:
        dialog.focus()
        yield dialog
        if not dialog.wait_closed(timeout):
            raise AssertionError("the save dialog stayed open")
    finally:
        dialog.close()


def _with_dialog(keys, timeout):
    with save_dialog(timeout) as dialog:
        keys(dialog)


def type_path(dialog, path):
    """Replaces the suggested name with a full path and presses Save."""
    dialog.press("Control_L", "a")
    dialog.type_text(path)
    dialog.press("Return")


def answer_replace_question(dialog, replace, timeout=15):
    """Answers the dialog's question whether to replace an existing file: Replace, or Cancel (back
    to the dialog, which stays open)."""
    question = TopLevel(transient_for=dialog, timeout=timeout)
    try:
        question.focus()
        question.press("Return" if replace else "Escape")
        if not question.wait_closed(timeout):
            raise AssertionError("the question whether to replace the file stayed open")
    finally:
        question.close()


def answer_save_dialog(path, timeout=15, replace_existing=False):
    """Saves at the given path; replace_existing answers Replace when the dialog asks about an
    existing file there."""
    def keys(dialog):
        type_path(dialog, path)
        if replace_existing:
            answer_replace_question(dialog, True, timeout)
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
