// Installs the browser tests' host double in jsdom, so unit tests of the broker login and the
// token vault go through the same host seam as the running program.
import { hostDoubleInitScript, type HostDoubleOptions, type OpenedUrl } from "../e2e/hostDouble";

export interface HostDoubleHandle {
  emitDeepLink(url: string): void;
  opened(): OpenedUrl[];
  store(): Record<string, string>;
}

type TestWindow = Window & { __VARNEL_HOST_DOUBLE__?: HostDoubleHandle };

export function installHostDouble(options: HostDoubleOptions = {}): HostDoubleHandle {
  removeHostDouble();
  new Function(hostDoubleInitScript(options).content)();
  const handle = (window as TestWindow).__VARNEL_HOST_DOUBLE__;
  if (!handle) throw new Error("host double not installed");
  return handle;
}

export function removeHostDouble(): void {
  const w = window as TestWindow;
  delete w.__VARNEL_HOST__;
  delete w.__VARNEL_OS__;
  delete w.__VARNEL_HOST_DOUBLE__;
  sessionStorage.removeItem("__varnel_host_double__");
}
