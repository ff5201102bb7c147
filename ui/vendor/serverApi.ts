// `serverApi`: the one client of the Varnel server, one method per endpoint. Every method fails
// with `ApiError`; answers resolve to the parsed body, or null when the server sent none.
import { accountApi } from "./serverApiAccount";
import { adminApi } from "./serverApiAdmin";
import { communityApi } from "./serverApiCommunity";
import { tradingApi } from "./serverApiTrading";

export const serverApi = {
  ...accountApi,
  ...tradingApi,
  ...communityApi,
  ...adminApi,
};

export type ServerApi = typeof serverApi;

export { ApiError } from "./apiError";
export { apiRequest, apiUpload } from "./apiRequest";
export { getApiBase, reviewImageUrl, setApiBase } from "./apiBase";
export { getJwt, setJwt } from "./jwt";
export { getDeviceId, osPlatform, osPlatformOrUnknown } from "./device";
export type * from "./apiTypes";
export type * from "./apiTypesAdmin";
