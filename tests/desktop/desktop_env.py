"""What every desktop test needs: the build's paths and a throwaway home for one host run."""
import json
import os
import shutil

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VARNEL_BUILD_DIR", os.path.join(ROOT, "build"))
HOST = os.path.join(BUILD, "host", "varnel")
# The application id, kept in ui/package.json for the UI and the host alike.
with open(os.path.join(ROOT, "ui", "package.json"), encoding="utf-8") as package_json:
    APP_ID = json.load(package_json)["config"]["appId"]
WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_wrapper.sh")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def host_env(tmp):
    """The environment for a host run in `tmp`: its own HOME and XDG folders, the URL opener and
    the exit status written to files there, and never the development UI."""
    env = dict(os.environ)
    for name, sub in [("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                      ("XDG_CONFIG_HOME", "home/.config"), ("XDG_CACHE_HOME", "home/.cache"),
                      ("XDG_RUNTIME_DIR", "runtime")]:
        env[name] = os.path.join(tmp, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env["VARNEL_TEST_URL_LOG"] = os.path.join(tmp, "opened-urls.log")
    env["VARNEL_EXIT_LOG"] = os.path.join(tmp, "exit-codes.log")
    env["VARNEL_HOST_BIN"] = HOST
    env["NO_AT_BRIDGE"] = "1"
    env.pop("VARNEL_DEV_URL", None)
    return env


def remove_run_files(tmp):
    """Removes a test class's throwaway folder, or keeps it (and says where) when
    VARNEL_KEEP_DESKTOP_TMP is set."""
    if os.environ.get("VARNEL_KEEP_DESKTOP_TMP"):
        print("desktop test files kept in", tmp)
    else:
        shutil.rmtree(tmp, ignore_errors=True)
