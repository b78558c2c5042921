import { describe, expect, it } from "vitest";
import type { PluginReport, PluginStatus } from "../../../src/api/records/plugins";
import { extractPreviewUrls, linkPreviewsEnabled, previewImageSource } from "../../../src/views/chat/preview-urls";
import { LINEAR_GROWTH_LIMIT, growthOverTenfold, repeated } from "../../scaling";

describe("preview addresses", () => {
  it.each([
    ["trailing punctuation is cut", "Siehe (https://example.org/a).", ["https://example.org/a"]],
    ["a run of closers of every kind", "https://example.org/x?!;:,]}) weiter", ["https://example.org/x"]],
    ["the serialized form: lower-case scheme and host, / as path", "HTTPS://Example.ORG", ["https://example.org/"]],
    [
      "the same address twice, or in another case of its host, gives one",
      "http://a.de/x http://A.DE/x http://a.de/x",
      ["http://a.de/x"],
    ],
    [
      "the first three of four",
      "http://a.de http://b.de http://c.de http://d.de",
      ["http://a.de/", "http://b.de/", "http://c.de/"],
    ],
    [
      "a duplicate does not use up a place",
      "http://a.de http://a.de http://b.de http://c.de http://d.de",
      ["http://a.de/", "http://b.de/", "http://c.de/"],
    ],
    [
      "quotes and angle brackets end an address",
      "<a href=\"https://a.de/p\">'https://b.de/q'</a>",
      ["https://a.de/p", "https://b.de/q"],
    ],
    ["no host, no address", "http:// und http://?x und https://:80/", []],
    ["extra slashes are skipped, as the URL rules of the web say", "https:///pfad", ["https://pfad/"]],
    ["an address that does not parse is dropped", "http://[::1 https://ok.de", ["https://ok.de/"]],
    ["other schemes are no candidates", "ftp://a.de mailto:x@y.de", []],
    ["punctuation inside stays", "https://a.de/a.b,c?d=e", ["https://a.de/a.b,c?d=e"]],
    ["an international host is serialized in ASCII", "https://bücher.de/", ["https://xn--bcher-kva.de/"]],
    ["nothing in plain text", "keine Links hier", []],
  ])("%s", (_, text, expected) => {
    expect(extractPreviewUrls(text)).toEqual(expected);
  });
});

describe("addresses in text that costs time in proportion to its length", { timeout: 60_000 }, () => {
  // Large enough that both sizes live in the same part of the memory.
  const SIZE = 300_000;

  it.each<[string, (size: number) => string, string[]]>([
    ["a run of closing brackets before a letter", (size) => repeated(")", size, "http://a.example/", "x"), ["x"]],
    ["a run of every closer before a letter", (size) => repeated("),.;:!?]}", size, "http://a.example/", "x"), ["x"]],
    ["a run of closers at the end", (size) => repeated(")", size, "http://a.example/"), []],
    ["a long address without blanks", (size) => repeated("a", size, "http://a.example/"), []],
    ["addresses glued together", (size) => repeated("http://", size), []],
    ["the same address over and over", (size) => repeated("http://a.de ", size), []],
    ["schemes without slashes", (size) => repeated("http:", size), []],
  ])("%s", (_, make, ends) => {
    const text = make(10);
    const found = extractPreviewUrls(text);
    for (const end of ends) expect(found[0]?.endsWith(end)).toBe(true);
    expect(growthOverTenfold(make, extractPreviewUrls, SIZE)).toBeLessThan(LINEAR_GROWTH_LIMIT);
  });
});

const plugin = (overrides: Partial<PluginStatus>): PluginStatus => ({
  name: "link-preview-plugin",
  version: "1.0.0",
  description: "",
  entrypoint: "preview.py",
  allowed_interfaces: ["web.preview"],
  activation_requires_confirmation: false,
  active: true,
  state: "bereit",
  ...overrides,
});
const report = (...plugins: PluginStatus[]): PluginReport => ({ active_plugins: [], plugins });

describe("link previews on", () => {
  it.each<[string, PluginReport | null, boolean]>([
    ["no report", null, false],
    ["active with the interface", report(plugin({})), true],
    ["inactive", report(plugin({ active: false })), false],
    ["without the interface", report(plugin({ allowed_interfaces: ["web.fetch"] })), false],
    ["another plugin", report(plugin({ name: "other" })), false],
  ])("%s: %s", (_, value, expected) => {
    expect(linkPreviewsEnabled(value)).toBe(expected);
  });
});

describe("preview pictures", () => {
  const page = { protocol: "vantrel:", host: "localhost" };
  it.each([
    ["none", null, null],
    ["a data image", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["a data image in capitals", "DATA:IMAGE/gif;base64,R0", "DATA:IMAGE/gif;base64,R0"],
    ["other data", "data:text/html,<script>", null],
    ["the page's own origin", "vantrel://localhost/assets/a.png", "vantrel://localhost/assets/a.png"],
    ["an asset source", "http://asset.localhost/x.png", "http://asset.localhost/x.png"],
    ["a remote address", "https://tracker.example/p.gif", null],
    ["a script address", "javascript:alert(1)", null],
    ["no address at all", "kein Bild", null],
  ])("%s", (_, address, expected) => {
    expect(previewImageSource(address, page)).toBe(expected);
  });
});
