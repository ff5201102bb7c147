import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { BootSplash } from "./BootSplash";

// The page shows the splash before any script runs and React takes it over; if the two drift, the
// brand jumps at start-up.
const html = readFileSync(join(__dirname, "..", "public", "index.html"), "utf8");
const css = readFileSync(join(__dirname, "..", "public", "styles.css"), "utf8");

function token(selector: string, name: string): string {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start, css.indexOf("}", start));
  return new RegExp(`${name}:\\s*([^;]+);`).exec(body)?.[1]?.trim().toLowerCase() ?? "missing";
}

function bootRule(selector: string): string {
  const style = /<style id="boot-style">([\s\S]*?)<\/style>/.exec(html)?.[1] ?? "";
  const start = style.indexOf(`${selector} {`);
  return start < 0 ? "" : style.slice(start, style.indexOf("}", start));
}

/** Elements, attributes and text, without the layout whitespace of the page's source. */
function shape(node: Element): unknown {
  const attributes = Array.from(node.attributes, (a) => `${a.name}=${a.value.replace(/\s+/g, "")}`).sort();
  const children = Array.from(node.childNodes).flatMap((child) => {
    if (child instanceof Element) return [shape(child)];
    const text = child.textContent?.trim() ?? "";
    return text === "" ? [] : [text];
  });
  return [node.tagName.toLowerCase(), attributes, children];
}

function parse(markup: string): Element {
  return new DOMParser().parseFromString(markup, "text/html").body;
}

describe("the page before any script", () => {
  it("holds the same splash in #root that React renders while the application loads", () => {
    const root = parse(html).querySelector("#root");
    const rendered = parse(renderToStaticMarkup(<BootSplash />));
    expect(root?.children).toHaveLength(1);
    expect(shape(root?.children[0] as Element)).toEqual(shape(rendered.children[0] as Element));
  });

  it.each([
    ["dark", "html", ':root[data-theme="dark"]'],
    ["light", 'html[data-theme="light"]', ':root[data-theme="light"]'],
  ])("paints the %s theme's background, text and accent from its inline rules", (_theme, pageSelector, tokens) => {
    const rule = bootRule(pageSelector).toLowerCase();
    expect(rule).toContain(`background: ${token(tokens, "--bg")};`);
    expect(rule).toContain(`color: ${token(tokens, "--text")};`);
    expect(rule).toContain(`--amber: ${token(tokens, "--amber")};`);
    expect(rule).toContain(`--amber-dim: ${token(tokens, "--amber-dim")};`);
  });

  it("sets the theme before the stylesheet and the splash are read", () => {
    const at = (needle: string) => html.indexOf(needle);
    expect(at('<script id="theme-boot">')).toBeGreaterThan(-1);
    expect(at('<script id="theme-boot">')).toBeLessThan(at('<style id="boot-style">'));
    expect(at('<style id="boot-style">')).toBeLessThan(at('<div id="root">'));
  });
});
