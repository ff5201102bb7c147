import { act, fireEvent, render, screen } from "@testing-library/react";
import { version } from "../package.json";
import { openExternal } from "../platform/host";
import { UpdateNotice } from "./UpdateNotice";
import type { UpdateAnswer, UpdateCheck } from "./updateSource";
import { UPDATE_CHECK_INTERVAL_MS, useUpdateCheck } from "./useUpdateCheck";

vi.mock("../platform/host", () => ({ openExternal: vi.fn(async () => {}) }));

function Notice({ check, platform = () => "linux" }: { check: UpdateCheck; platform?: () => string | Promise<string> }) {
  return <UpdateNotice state={useUpdateCheck(check, platform)} />;
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

describe("update notice", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.mocked(openExternal).mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it("asks with the version and platform, on mount and every 24 hours", async () => {
    const check = vi.fn<UpdateCheck>(async () => ({}));
    render(<Notice check={check} />);
    await flush();
    expect(check).toHaveBeenCalledWith(version, "linux");
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    });
    expect(check).toHaveBeenCalledTimes(2);
  });

  it('sends "unknown" when the platform cannot be read', async () => {
    const check = vi.fn<UpdateCheck>(async () => ({}));
    render(<Notice check={check} platform={() => Promise.reject(new Error("no host"))} />);
    await flush();
    expect(check).toHaveBeenCalledWith(version, "unknown");
  });

  it.each([
    ["an answer without version", async (): Promise<UpdateAnswer> => ({ download_url: "https://x/dl" })],
    ["a failure", async (): Promise<UpdateAnswer> => Promise.reject(new Error("offline"))],
  ])("shows nothing for %s", async (_name, check) => {
    const { container } = render(<Notice check={check} />);
    await flush();
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    [{ version: "0.4.0", download_url: "https://x/dl", release_url: "https://x/rel" }, "https://x/dl"],
    [{ version: "0.4.0", release_url: "https://x/rel" }, "https://x/rel"],
    [{ version: "0.4.0" }, null],
  ])("Download for %j opens %j", async (answer, url) => {
    render(<Notice check={async () => answer} />);
    await flush();
    expect(screen.getByRole("status")).toHaveTextContent("Varnel v0.4.0 is available.");
    const download = screen.getByRole("button", { name: "Download" });
    if (url === null) {
      expect(download).toBeDisabled();
    } else {
      fireEvent.click(download);
      expect(openExternal).toHaveBeenCalledWith(url);
    }
  });

  it("after Dismiss stays hidden for the session, even after the next check", async () => {
    const check = vi.fn<UpdateCheck>(async () => ({ version: "0.4.0" }));
    const first = render(<Notice check={check} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(sessionStorage.getItem("varnel_update_dismissed_session")).toBe("1");
    expect(screen.queryByRole("status")).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_CHECK_INTERVAL_MS);
    });
    expect(check).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("status")).toBeNull();

    // A reload within the same run keeps it dismissed.
    first.unmount();
    render(<Notice check={check} />);
    await flush();
    expect(screen.queryByRole("status")).toBeNull();
  });
});
