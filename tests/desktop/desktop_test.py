"""Desktop tests: the real host window under Xvfb, driven through WebKitWebDriver.

Every run uses throwaway HOME and XDG folders; the URL opener writes to a log instead of launching
a browser (VARNEL_TEST_URL_LOG).
"""
import os
import subprocess
import tempfile
import time
import unittest

from desktop_env import APP_ID, BUILD, HOST, WRAPPER, host_env, read, remove_run_files
from webdriver import Driver
from x11 import TopLevel, request_window_close

# Whether the build embedded the UI (ui/dist existed when the host was built) or shows the
# missing-interface page instead.
UI_EMBEDDED = '"/index.html"' in open(os.path.join(BUILD, "host", "generated", "embedded_ui.cpp"),
                                      encoding="utf-8", errors="replace").read()

CALLBACK = "varnel://deriv-callback?code=desk-1&state=s-1"
CALLBACK_2 = "varnel://deriv-callback?code=desk-2&state=s-2"




class HostWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="varnel-desktop-")
        env = host_env(cls.tmp)
        cls.env = env
        cls.driver = Driver(env, os.path.join(cls.tmp, "webdriver.log"))
        cls.session = None

    @classmethod
    def tearDownClass(cls):
        if cls.session:
            cls.session.delete()
        cls.driver.stop()
        remove_run_files(cls.tmp)

    @classmethod
    def open_window(cls):
        if cls.session is None:
            cls.session = cls.driver.session(WRAPPER, ["--automation"])
            ready = cls.session.wait_for("return document.readyState === 'complete' && !!window.__VARNEL_HOST__")
            assert ready, "the page did not load"
        return cls.session

    @classmethod
    def close_window(cls):
        """Destroys the window from the page, as the UI's close handler does, and waits for the exit."""
        before = read(cls.env["VARNEL_EXIT_LOG"])
        try:
            cls.session.execute("window.__VARNEL_HOST__.service('window.destroy', {}); return true;")
        except Exception:
            pass  # the window may be gone before the driver answers
        deadline = time.monotonic() + 20
        while read(cls.env["VARNEL_EXIT_LOG"]) == before and time.monotonic() < deadline:
            time.sleep(0.1)
        cls.session.delete()
        cls.session = None
        return read(cls.env["VARNEL_EXIT_LOG"])[len(before):].strip()

    def run_host(self, *args):
        return subprocess.run([HOST, *args], env=self.env, capture_output=True, timeout=30)

    def async_script(self, body):
        s = self.open_window()
        return s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "(async () => {" + body + "})().then(done, (e) => done({ thrown: String(e) }));")

    def test_1_page_loads_from_the_embedded_files(self):
        s = self.open_window()
        self.assertTrue(s.url().startswith("varnel-app://app/"), s.url())
        self.assertEqual(s.title(), "Varnel")
        facts = s.execute("return [window.isSecureContext, typeof crypto.subtle, window.__VARNEL_OS__];")
        self.assertEqual(facts[0:2], [True, "object"])
        self.assertEqual(facts[2]["platform"], "linux")
        self.assertEqual(set(facts[2]), {"eol", "type", "platform", "family", "version", "arch", "exe_extension"})
        if UI_EMBEDDED:
            script = s.execute("const m = document.querySelector('script[type=module]'); return m && m.src;")
            self.assertRegex(script or "", r"^varnel-app://app/assets/.+\.js$")
            # The bundle ran: the UI has replaced the page's own splash with a screen of its own.
            self.assertTrue(s.wait_for("const r = document.getElementById('root');"
                                       " return !!r && r.childElementCount > 0 && !r.querySelector(':scope > .boot');"))
        else:
            self.assertTrue(s.execute("return !!document.getElementById('varnel-missing-ui');"))
        self.assertEqual(len(s.window_handles()), 1)

    def test_2_host_commands_round_trip(self):
        out = self.async_script("""
            const h = window.__VARNEL_HOST__;
            const fail = (p) => p.then(() => "resolved", (e) => e);
            return {
              set: await h.invoke("secure_store_set", { key: "desktop-test", value: "v1 \u2713" }),
              get: await h.invoke("secure_store_get", { key: "desktop-test" }),
              del: await h.invoke("secure_store_delete", { key: "desktop-test" }),
              after: await h.invoke("secure_store_get", { key: "desktop-test" }),
              unknown: await fail(h.invoke("remove_everything", {})),
              mistyped: await fail(h.invoke("secure_store_get", { key: 1 })),
              open: await h.invoke("open_external_url", { url: "https://t.me/varnel_community" }),
              oauth: await h.invoke("oauth_open_browser", { url: "http://127.0.0.1:9/oauth2/auth?state=x" }),
              file: await fail(h.invoke("open_external_url", { url: "file:///etc/passwd" })),
              script: await fail(h.invoke("oauth_open_browser", { url: "javascript:alert(1)" })),
              service: await fail(h.service("window.set_size", {})),
            };""")
        self.assertNotIn("thrown", out)
        self.assertIn(out["set"]["backend"], ("keychain", "file"))
        self.assertEqual(out["get"], {"backend": out["set"]["backend"], "value": "v1 \u2713"})
        self.assertIsNone(out["del"])
        self.assertEqual(out["after"], {"backend": "none", "value": None})
        for key in ("unknown", "mistyped", "file", "script", "service"):
            self.assertIsInstance(out[key], str, key)
            self.assertNotEqual(out[key], "resolved", key)
        self.assertIsNone(out["open"])
        self.assertEqual(read(self.env["VARNEL_TEST_URL_LOG"]).splitlines()[-2:],
                         ["https://t.me/varnel_community", "http://127.0.0.1:9/oauth2/auth?state=x"])

    def test_3_link_clicks_open_only_web_mail_and_phone_addresses_outside(self):
        s = self.open_window()
        before = read(self.env["VARNEL_TEST_URL_LOG"])
        s.execute("""
            for (const [id, href, target] of [["web", "https://example.com/help", "_blank"],
                                               ["file", "file:///etc/passwd", "_blank"],
                                               ["plain", "#section", ""]]) {
              const a = document.createElement("a");
              a.id = "link-" + id; a.href = href; a.textContent = id;
              if (target) a.target = target;
              a.style = "display:block;position:fixed;left:10px;top:" + (10 + 30 * document.links.length) + "px;z-index:99999";
              document.body.appendChild(a);
            }""")
        for link in ("link-file", "link-plain", "link-web"):
            s.click(s.find_css("#" + link))
        deadline = time.monotonic() + 10
        while "https://example.com/help" not in read(self.env["VARNEL_TEST_URL_LOG"]) and time.monotonic() < deadline:
            time.sleep(0.1)
        opened = read(self.env["VARNEL_TEST_URL_LOG"])[len(before):].splitlines()
        self.assertEqual(opened, ["https://example.com/help"])
        self.assertTrue(s.url().startswith("varnel-app://app/"))
        self.assertEqual(len(s.window_handles()), 1)

    def test_4_second_instance_hands_its_deep_link_to_the_running_window(self):
        s = self.open_window()
        s.execute("window.__received = [];"
                  "window.__VARNEL_HOST__.listen('deep-link-opened', (e) => window.__received.push(e.payload));")
        first = self.run_host(CALLBACK)
        self.assertEqual(first.returncode, 0, first.stderr)
        got = s.wait_for("return window.__received.length > 0 && window.__received;")
        self.assertEqual(got, [[CALLBACK]])
        # No argument, another scheme, two arguments: handed over, but no event.
        for args in ([], ["https://varnel.app/"], [CALLBACK, CALLBACK_2]):
            self.assertEqual(self.run_host(*args).returncode, 0, args)
        self.assertEqual(self.run_host(CALLBACK_2).returncode, 0)
        got = s.wait_for("return window.__received.length > 1 && window.__received;")
        self.assertEqual(got, [[CALLBACK], [CALLBACK_2]])
        self.assertEqual(len(s.window_handles()), 1)
        current = self.async_script("return await window.__VARNEL_HOST__.service('deep_link.get_current', {});")
        self.assertEqual(current, [CALLBACK_2])

    def test_5_scheme_is_registered_for_the_user(self):
        self.open_window()
        desktop = os.path.join(self.env["XDG_DATA_HOME"], "applications", APP_ID + ".desktop")
        self.assertIn("x-scheme-handler/varnel;", read(desktop))
        self.assertIn(HOST, read(desktop))
        self.assertIn("x-scheme-handler/varnel=" + APP_ID + ".desktop",
                      read(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list")))
        # The entry names the application icon, installed with it for every size.
        self.assertIn("\nIcon=" + APP_ID + "\n", read(desktop))
        hicolor = os.path.join(self.env["XDG_DATA_HOME"], "icons", "hicolor")
        for size in ("32x32", "128x128", "256x256"):
            with open(os.path.join(hicolor, size, "apps", APP_ID + ".png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", size)
        self.assertIn("<svg", read(os.path.join(hicolor, "scalable", "apps", APP_ID + ".svg")))

    def test_6_local_storage_survives_a_restart_and_closing_exits_0(self):
        s = self.open_window()
        token = "kept-%d" % os.getpid()
        s.execute("localStorage.setItem('varnel_desktop_test', arguments[0]);", token)
        self.assertEqual(self.close_window(), "0")
        s = self.open_window()
        self.assertEqual(s.execute("return localStorage.getItem('varnel_desktop_test');"), token)


    def test_7_window_has_the_application_icon(self):
        self.open_window()
        window = TopLevel()
        try:
            sizes = window.icon_sizes()
        finally:
            window.close()
        for size in (32, 128, 256):
            self.assertIn((size, size), sizes)

    # What every probe tries: the message handler the host used to give every frame, the facade,
    # and for opaque-origin frames the parent's facade. Each tries to read and to overwrite a value.
    PROBE = """
      (async () => {
        const ask = (name, args) => JSON.stringify({ kind: "command", name, args });
        const out = { handler: false, facade: !!window.__VARNEL_HOST__ };
        const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnel;
        if (channel) {
          out.handler = true;
          try { out.read = await channel.postMessage(ask("secure_store_get", { key: "trust-probe" })); } catch (e) {}
          try { await channel.postMessage(ask("secure_store_set", { key: "trust-probe", value: "overwritten" })); } catch (e) {}
        }
        try { out.parent = await parent.__VARNEL_HOST__.invoke("secure_store_get", { key: "trust-probe" }); } catch (e) {}
        parent.postMessage({ probe: window.name || location.protocol, out: JSON.stringify(out) }, "*");
      })();"""

    def test_8_only_the_apps_own_top_frame_reaches_the_bridge(self):
        s = self.open_window()
        stored = self.async_script(
            "return await window.__VARNEL_HOST__.invoke('secure_store_set', { key: 'trust-probe', value: 'secret' });")
        self.assertNotIn("thrown", stored)
        probe = "<script>" + self.PROBE + "</script>"
        s.execute("""
            window.__probes = {};
            window.addEventListener("message", (e) => {
              if (e.data && e.data.probe) window.__probes[e.data.probe] = JSON.parse(e.data.out);
            });
            const frame = (name, set) => { const f = document.createElement("iframe"); f.name = name; set(f);
                                           document.body.appendChild(f); };
            frame("srcdoc", (f) => { f.srcdoc = arguments[0]; });
            frame("sandboxed", (f) => { f.setAttribute("sandbox", "allow-scripts"); f.srcdoc = arguments[0]; });
            frame("data", (f) => { f.src = "data:text/html," + encodeURIComponent(arguments[0]); });
            """, probe)
        probes = s.wait_for("return Object.keys(window.__probes).length >= 2 && window.__probes;", 5)
        if not probes:
            # The page's Content-Security-Policy, which the frames inherit, refuses their inline
            # scripts: nothing ran in them at all. The store below shows nothing was read or written.
            self.assertTrue(s.execute(
                "return !!document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]') "
                "&& Object.keys(window.__probes).length === 0;"))
            probes = {}
        else:
            self.assertEqual(set(probes) - {"data"}, {"srcdoc", "sandboxed"})
            self.assertNotIn("parent", probes["sandboxed"])  # an opaque origin cannot script the app
        for name, out in probes.items():
            self.assertFalse(out["handler"], name)
            self.assertFalse(out["facade"], name)
            self.assertNotIn("read", out, name)
        self.assertEqual(self.async_script(
            "return await window.__VARNEL_HOST__.invoke('secure_store_get', { key: 'trust-probe' });")["value"],
            "secret")

    def test_9_data_and_blob_pages_never_replace_the_app(self):
        s = self.open_window()
        self.async_script(
            "return await window.__VARNEL_HOST__.invoke('secure_store_set', { key: 'trust-probe', value: 'secret' });")
        page = "<script>" + self.PROBE + "</script>"
        s.execute("window.__still_the_app = true;"
                  "location.href = 'data:text/html,' + encodeURIComponent(arguments[0]);", page)
        s.execute("location.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/html' }));", page)
        # Both navigations are refused: the page that started them is still there and still trusted.
        time.sleep(1)  # nothing to wait for: a refused navigation leaves no trace to poll
        self.assertTrue(s.execute("return window.__still_the_app === true;"))
        self.assertTrue(s.url().startswith("varnel-app://app/"), s.url())
        self.assertEqual(self.async_script(
            "return await window.__VARNEL_HOST__.invoke('secure_store_get', { key: 'trust-probe' });")["value"],
            "secret")

    def test_10_a_page_that_never_answers_a_close_is_closed_by_the_host(self):
        s = self.open_window()
        # The UI's own handler answers with window.destroy; that answer is held back here, so the
        # host hears nothing from the page.
        s.execute("window.addEventListener('varnel-host-call', (e) => {"
                  "  if (!String(e.detail).includes('window.destroy')) return;"
                  "  e.stopImmediatePropagation(); window.__close_seen = true;"
                  "}, true);")
        before = read(self.env["VARNEL_EXIT_LOG"])
        request_window_close()
        # The page hears of it and keeps its window; it never answers, so the host's grace runs out.
        self.assertTrue(s.wait_for("return window.__close_seen === true;", 10))
        deadline = time.monotonic() + 20
        while read(self.env["VARNEL_EXIT_LOG"]) == before and time.monotonic() < deadline:
            time.sleep(0.1)
        HostWindow.session.delete()
        HostWindow.session = None
        self.assertEqual(read(self.env["VARNEL_EXIT_LOG"])[len(before):].strip(), "0")

    def test_11_window_opens_in_the_theme_the_page_last_showed_without_a_flash(self):
        theme_file = os.path.join(self.env["XDG_DATA_HOME"], APP_ID, "window-theme")
        # (theme, index of the share that must stay small: light pixels in the dark theme, dark
        # ones in the light theme)
        for theme, wrong in (("light", 1), ("dark", 0)):
            s = self.open_window()
            s.execute("localStorage.setItem('varnel_theme', arguments[0]); setTimeout(() => location.reload(), 0);", theme)
            deadline = time.monotonic() + 10
            while read(theme_file).strip() != theme and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(read(theme_file).strip(), theme, "the page's theme was not remembered")
            self.assertEqual(self.close_window(), "0")

            # A start of its own, watched from the moment the window maps until the page has
            # painted: never mostly in the other theme's colour.
            host = subprocess.Popen([HOST], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                window = TopLevel()
                try:
                    shares = []
                    until = time.monotonic() + 4
                    while time.monotonic() < until:
                        shares.append(window.light_and_dark_shares()[wrong])
                finally:
                    window.close()
            finally:
                host.terminate()
                try:
                    host.wait(20)
                except subprocess.TimeoutExpired:
                    host.kill()
                    host.wait()
            self.assertLess(max(shares), 0.25, f"{theme}: the window showed the other theme's colour")


if __name__ == "__main__":
    unittest.main(verbosity=2)
