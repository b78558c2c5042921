// The window cannot lose its page: files dropped onto it leave the page where
// it was (and become writable), text dropped onto it reaches the field under
// it, a web process that ends is replaced, and on a desktop without a tray
// the close button ends the program instead of hiding a window nothing could
// show again.
import assert from "node:assert/strict";
import { readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { StandInApi } from "./lib/api.mjs";
import { Harness, WINDOW_TITLE as TITLE } from "./lib/harness.mjs";
import { decodePng } from "./lib/png.mjs";
import { waitFor } from "./lib/poll.mjs";
import { killWebProcesses as killAll, webProcesses } from "./lib/web-process.mjs";
import { dropFiles, dropText, requestClose, windowInfo } from "./lib/window.mjs";

const PAGE = "vantrel://localhost/index.html";

let harness;
let run;
let session;
let outside;
let api;

// The text-file writer as the page calls it: the text as the body, the path in a header.
const writeText = (path, text) =>
  session.executeAsync(
    `const [path, text, done] = arguments;
     fetch("ipc://localhost/" + encodeURIComponent("plugin:fs|write_text_file"), {
       method: "POST",
       body: new TextEncoder().encode(text),
       headers: { "Content-Type": "application/octet-stream", "Vantrel-Bridge-Key": window.__vantrelIpc.key,
                  path: encodeURIComponent(path), options: "{}" },
     }).then(async (response) => done(response.status === 200 ? { written: true } : { refused: await response.text() }),
             (error) => done({ refused: String(error) }));`,
    path,
    text,
  );

const pageLoaded = () =>
  waitFor("the page to load", async () => {
    try {
      return await session.execute("return document.readyState === 'complete' && !!window.__vantrelIpc;");
    } catch {
      return false; // no document to run in while the page is loaded again
    }
  }, { timeout: 60000 });

const stderrLines = (text) => run.stderr().split("\n").filter((line) => line.includes(text));

function killWebProcesses() {
  assert.ok(killAll(run.pid()) > 0, "the program has a web process");
}

before(async () => {
  harness = await Harness.start(import.meta.url);
  // Outside HOME: only a drop (or a dialog) admits a write there.
  outside = join(harness.root, "outside");
  mkdirSync(outside);
  api = await new StandInApi().start();
  ({ run, session } = await harness.open());
  await pageLoaded();
  await session.execute(`localStorage.setItem("vantrel-workstation.api-port", arguments[0]); location.reload();`,
    String(api.port));
  await waitFor("the page to ask the stand-in", () => api.requests.some((request) => request.path === "/status"),
    { timeout: 60000 });
  await pageLoaded();
});

after(async () => {
  await harness?.stop();
  await api?.stop();
});

describe("the window keeps its page", () => {
  test("a dropped text file or HTML file leaves the page as it was and may be written", async () => {
    await waitFor("the window to be shown", async () => (await windowInfo(TITLE)).viewable);
    for (const [name, content] of [
      ["notizen.txt", "Nur Text\n"],
      ["seite.html", "<!doctype html><title>Fremd</title><script>document.title = 'lief';</script><p>fremd</p>"],
    ]) {
      const path = join(outside, name);
      writeFileSync(path, content);
      assert.deepEqual(await writeText(path, "vorher"), { refused: `forbidden path: ${path}` }, name);
      await session.execute("window.__e2eKept = arguments[0];", name);

      await dropFiles(TITLE, [path]);
      assert.equal(await session.url(), PAGE, name);
      assert.equal(await session.title(), TITLE, name);
      assert.equal(await session.execute("return window.__e2eKept;"), name, "the page kept its state");
      assert.deepEqual(await writeText(path, "gesichert"), { written: true }, name);
      assert.equal(readFileSync(path, "utf8"), "gesichert");
    }
  });

  test("a file of another host admits nothing, and a path dropped many times is taken once", async () => {
    const path = join(outside, "fremdrechner.txt");
    writeFileSync(path, "x");
    await dropFiles(TITLE, [`file://otherhost${path}`]);
    assert.equal(await session.url(), PAGE);
    assert.deepEqual(await writeText(path, "nein"), { refused: `forbidden path: ${path}` });

    const again = join(outside, "oft.txt");
    writeFileSync(again, "x");
    await dropFiles(TITLE, Array(2000).fill(again));
    assert.equal(await session.url(), PAGE);
    assert.deepEqual(await writeText(again, "einmal"), { written: true });
  });

  test("text dragged from another program lands in the chat input", async () => {
    await session.execute(`const input = document.getElementById("chat-input"); input.value = ""; input.focus();`);
    // A point the input itself shows, not one under a bar in front of it.
    const at = await session.execute(
      `const input = document.getElementById("chat-input");
       const r = input.getBoundingClientRect();
       for (let y = r.top + 4; y < r.bottom; y += 4) {
         if (document.elementFromPoint(r.left + r.width / 2, y) === input) return { x: r.left + r.width / 2, y };
       }
       return null;`);
    assert.ok(at, "the chat input shows in the window");
    await session.execute("window.__e2eKept = 'text';");
    await dropText(TITLE, at.x, at.y, "Gezogener Text");
    await waitFor("the dragged text in the chat input", async () =>
      (await session.execute(`return document.getElementById("chat-input").value;`)) === "Gezogener Text");
    assert.equal(await session.url(), PAGE);
    assert.equal(await session.execute("return window.__e2eKept;"), "text", "the page kept its state");
  });

  test("a location change, a link and a link with a target are refused", async () => {
    const link = async (href, target) => {
      await session.execute(
        `const a = document.createElement("a");
         a.id = "e2e-link"; a.href = arguments[0]; a.textContent = "weg"; a.target = arguments[1];
         a.style = "position: fixed; left: 300px; top: 300px; z-index: 99999; font-size: 40px; background: red";
         document.body.append(a);`, href, target);
      await session.click(await session.find("#e2e-link"));
      await session.execute(`document.getElementById("e2e-link").remove();`);
    };
    for (const [what, leave, line] of [
      ["a location change", () => session.execute("location.assign(arguments[0]);", `${api.url}/weg.html`),
        `refused to leave the page for ${api.url}/weg.html`],
      ["a link", () => link(`${api.url}/fremd.html`, ""), `refused to leave the page for ${api.url}/fremd.html`],
      ["a link with a target", () => link(`${api.url}/neu.html`, "_blank"),
        `refused a new window for ${api.url}/neu.html`],
      ["another address of the page's scheme", () => session.execute("location.assign('vantrel://localhost/nope');"),
        "refused to leave the page for vantrel://localhost/nope"],
      ["the page's host written otherwise", () =>
        session.execute("location.assign('vantrel://LOCALHOST/index.html');"),
        "refused to leave the page for vantrel://LOCALHOST/index.html"],
    ]) {
      await session.execute("window.__e2eKept = arguments[0];", what);
      await leave();
      await waitFor(`${what} to be refused`, () => stderrLines(`web view: ${line}`).length > 0);
      assert.equal(await session.url(), PAGE, what);
      assert.equal(await session.execute("return window.__e2eKept;"), what, "the page kept its state");
    }
    assert.ok(!api.requests.some((request) => /^\/(weg|fremd|neu)\.html$/.test(request.path)), "nothing was loaded");
  });
});

// WebDriver gives its session up when the page's process ends, so from here
// on the page is seen through what it asks of the stand-in API: its first
// refresh reaches the stand-in through the HTTP bridge only when the page
// was loaded again and its bridge calls are served.
describe("a web process that ends", () => {
  const statusAsked = (since) => api.requests.slice(since).some((request) => request.path === "/status");

  test("killed, the page is loaded again and its bridge calls are served", async () => {
    const since = api.requests.length;
    killWebProcesses();
    await waitFor("the end to be reported", () =>
      stderrLines("web view: the page of the window `main` ended (it crashed or was killed); loading it again").length > 0);
    await waitFor("the page loaded again to ask the stand-in for the status", () => statusAsked(since), { timeout: 60000 });
    assert.ok(webProcesses(run.pid()).length > 0);
  });

  test("ending again and again within a short time, it is given up and the window says so", async () => {
    const reloaded = "; loading it again";
    const givenUp = "times in a row within a short time: not loading it again";
    // Each end follows the last within seconds; the end of the test before may count as well.
    for (let round = 0; stderrLines(givenUp).length === 0; round += 1) {
      assert.ok(round < 4, "still loaded again after four quick ends");
      const reloads = stderrLines(reloaded).length;
      killWebProcesses();
      await waitFor("the end to be reported", () =>
        stderrLines(givenUp).length > 0 || stderrLines(reloaded).length > reloads);
      if (stderrLines(givenUp).length === 0) {
        // Counted from the report on: a poll the ended page sent just before
        // its end is not the new page, whose process may not be there yet.
        const since = api.requests.length;
        await waitFor("the page to be back", () => statusAsked(since), { timeout: 60000 });
      }
    }
    assert.match(stderrLines(givenUp)[0],
      /^web view: the page of the window `main` ended \(it crashed or was killed\), 4 times in a row/);
    // In place of the page: a message on the toolkit's light background, where the page is dark.
    const shot = decodePng((await harness.windowScreenshot(TITLE, "page-given-up")).png);
    const at = (x, y) => [...shot.data.subarray((y * shot.width + x) * shot.channels, (y * shot.width + x) * shot.channels + 3)];
    assert.ok(at(5, 5).every((channel) => channel > 200), `the corner shows ${at(5, 5)}`);
    assert.equal(webProcesses(run.pid()).length, 0, "no page is loaded again");
    assert.ok(run.alive(), "the program keeps running");
  });
});

describe("a desktop without a tray", () => {
  test("says so at start-up, and the close button ends the program", async () => {
    await run.stop();
    // Files with the libraries' names that are no libraries: the indicator cannot be loaded.
    const noTray = join(harness.root, "no-tray");
    mkdirSync(noTray);
    for (const name of ["libayatana-appindicator3.so.1", "libappindicator3.so.1"]) writeFileSync(join(noTray, name), "");
    run = harness.launch({ env: { LD_LIBRARY_PATH: noTray } });
    await waitFor("the window to be shown", async () => (await windowInfo(TITLE)).viewable, { timeout: 60000 });
    const said = "closing the window ends the program";
    await waitFor("the missing tray to be reported", () => stderrLines(said).length > 0);
    assert.deepEqual(stderrLines(said), [
      `tray: no indicator library could be loaded (${noTray}/libayatana-appindicator3.so.1: file too short; ` +
        `${noTray}/libappindicator3.so.1: file too short); ${said}`,
    ]);
    await requestClose(TITLE);
    assert.equal(await run.waitForExit(), 0);
  });
});
