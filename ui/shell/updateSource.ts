// Where the update notice asks for a newer version: the Varnel server's update check, reported with
// the platform from the host's OS facts ("unknown" when they are missing).
import { serverApi } from "../vendor/serverApi";
import { osPlatformOrUnknown } from "../vendor/device";

export interface UpdateAnswer {
  version?: string;
  download_url?: string;
  release_url?: string;
}

export type UpdateCheck = (version: string, platform: string) => Promise<UpdateAnswer>;
export type PlatformSource = () => Promise<string> | string;

export const checkForUpdate: UpdateCheck = async (version, platform) => {
  const answer = await serverApi.updatesCheck(version, platform);
  return {
    version: answer?.version,
    download_url: answer?.download_url ?? undefined,
    release_url: answer?.release_url ?? undefined,
  };
};

export const currentPlatform: PlatformSource = () => osPlatformOrUnknown();
