// Where the update notice asks for a newer version. Until the Varnel server client is wired in,
// nothing is ever offered: replace `checkForUpdate` with serverApi.updatesCheck and `currentPlatform`
// with osPlatform.

export interface UpdateAnswer {
  version?: string;
  download_url?: string;
  release_url?: string;
}

export type UpdateCheck = (version: string, platform: string) => Promise<UpdateAnswer>;
export type PlatformSource = () => Promise<string> | string;

export const checkForUpdate: UpdateCheck = async () => ({});

export const currentPlatform: PlatformSource = () => "unknown";
