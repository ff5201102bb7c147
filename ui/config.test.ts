import { CONFIG, LOCAL_BROKER_PORT, LOCAL_SERVER_PORT } from "./config";
import { config as packageConfig, version } from "./package.json";

describe("build-time configuration", () => {
  it("tests run on the local profile pointing at the loopback stand-ins", () => {
    expect(CONFIG.profile).toBe("local");
    expect(CONFIG.derivPublicWsUrl).toBe(`ws://127.0.0.1:${LOCAL_BROKER_PORT}/trading/v1/options/ws/public`);
    expect(CONFIG.serverApiBase).toBe(`http://127.0.0.1:${LOCAL_SERVER_PORT}/api`);
    expect(CONFIG.appVersion).toBe(version);
    expect(CONFIG.appId).toBe(packageConfig.appId);
  });
});
