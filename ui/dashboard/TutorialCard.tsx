// The tutorial video card: the operator's video with its thumbnail, or a placeholder while the
// address loads or when there is none.
import { useEffect, useState } from "react";
import { useDashboardDeps } from "./dashboardDeps";
import { tutorialLinks } from "./videoLink";

export function TutorialCard() {
  const deps = useDashboardDeps();
  const [address, setAddress] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    deps.statsPublic().then(
      (stats) => {
        if (current) setAddress(typeof stats?.dashboard_video_url === "string" ? stats.dashboard_video_url : "");
      },
      () => {
        if (current) setAddress("");
      },
    );
    return () => {
      current = false;
    };
  }, [deps]);

  const { watchUrl, thumbnailUrl } = tutorialLinks(address ?? "");
  const watch = () => {
    if (watchUrl !== null) void deps.openExternal(watchUrl);
  };

  return (
    <section className="card dash-tutorial" aria-labelledby="dash-tutorial-title">
      <h2 id="dash-tutorial-title" className="card-title">
        Tutorial
      </h2>
      {thumbnailUrl !== null ? (
        <>
          <button
            type="button"
            className="dash-thumb"
            title="Watch on YouTube"
            aria-label="Watch tutorial on YouTube"
            onClick={watch}
          >
            <img src={thumbnailUrl} alt="Tutorial video thumbnail" />
            <i className="ti ti-player-play dash-thumb-play" aria-hidden="true" />
          </button>
          <button type="button" className="btn btn-ghost dash-watch" onClick={watch}>
            <i className="ti ti-brand-youtube" aria-hidden="true" /> Watch on YouTube
          </button>
        </>
      ) : (
        <div className="dash-video-placeholder">
          <i className="ti ti-video" aria-hidden="true" />
          <span>{address === null ? "Loading…" : "Tutorial video coming soon"}</span>
        </div>
      )}
    </section>
  );
}
