import { tutorialLinks, videoIdFromUrl } from "./videoLink";

const ID = "dQw4w9WgXcQ";

describe("videoIdFromUrl", () => {
  it.each([
    ["short link", `https://youtu.be/${ID}`],
    ["short link with a query", `https://youtu.be/${ID}?t=42`],
    ["short link on www", `https://www.youtu.be/${ID}`],
    ["watch page", `https://www.youtube.com/watch?v=${ID}`],
    ["watch page without www", `https://youtube.com/watch?v=${ID}&t=10s`],
    ["mobile watch page", `https://m.youtube.com/watch?feature=share&v=${ID}`],
    ["embed page", `https://www.youtube.com/embed/${ID}`],
    ["embed page with a query", `https://www.youtube.com/embed/${ID}?autoplay=1`],
    ["upper-case host", `https://WWW.YouTube.com/watch?v=${ID}`],
    ["plain http", `http://youtu.be/${ID}`],
    ["surrounding spaces", `  https://youtu.be/${ID}  `],
  ])("finds the id in a %s", (_name, address) => {
    expect(videoIdFromUrl(address)).toBe(ID);
  });

  it.each([
    ["empty text", ""],
    ["not an address", "watch this"],
    ["short link without an id", "https://youtu.be/"],
    ["watch page with an empty id", "https://www.youtube.com/watch?v="],
    ["watch page without v", "https://www.youtube.com/watch?list=abc"],
    ["embed page without an id", "https://www.youtube.com/embed/"],
    ["id too short", "https://youtu.be/dQw4w9WgXc"],
    ["id too long", `https://youtu.be/${ID}x`],
    ["id with a further path", `https://youtu.be/${ID}/extra`],
    ["id with a forbidden character", "https://www.youtube.com/watch?v=dQw4w9WgX%3C"],
    ["look-alike host ending in the short host", `https://notyoutu.be/${ID}`],
    ["look-alike host starting with the short host", `https://youtu.be.example.com/${ID}`],
    ["look-alike host containing youtube.com", `https://youtube.com.example.com/watch?v=${ID}`],
    ["other site's embed page", `https://example.com/embed/${ID}`],
    ["other site's v parameter", `https://example.com/watch?v=${ID}`],
    ["other protocol", `ftp://youtube.com/watch?v=${ID}`],
    ["script address", `javascript:alert(1)//youtu.be/${ID}`],
  ])("finds no id in %s", (_name, address) => {
    expect(videoIdFromUrl(address)).toBeNull();
  });
});

describe("tutorialLinks", () => {
  it("gives the watch page and thumbnail of a recognised video, the same for every form of address", () => {
    const forms = [`https://youtu.be/${ID}`, `https://www.youtube.com/embed/${ID}`, `https://youtube.com/watch?v=${ID}`];
    for (const address of forms)
      expect(tutorialLinks(address)).toEqual({
        watchUrl: `https://www.youtube.com/watch?v=${ID}`,
        thumbnailUrl: `https://i.ytimg.com/vi/${ID}/hqdefault.jpg`,
      });
  });

  it.each([
    ["", { watchUrl: null, thumbnailUrl: null }],
    ["https://example.com/video", { watchUrl: "https://example.com/video", thumbnailUrl: null }],
  ])("gives no thumbnail for %j", (address, links) => {
    expect(tutorialLinks(address)).toEqual(links);
  });
});
