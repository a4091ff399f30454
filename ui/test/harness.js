// Serves the assembled pages on loopback with the engine stand-in put in front of them, and drives them in Chromium.
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { buildDir } from "../scripts/site.mjs";
export { mail, site } from "../scripts/site.mjs";

const top = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const appDir = resolve(process.env.TAVRENA_UI_APP ?? join(resolve(top, buildDir), "app"));
export const screenshotDir = resolve(process.env.TAVRENA_UI_SCREENSHOTS ?? join(top, "test-results/screens"));

const types = {
  ".htm": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".gif": "image/gif",
  ".map": "application/json",
};

const standIn = `<script type="importmap">{"imports":{
  "@env":"/__standin/env.js","@sys":"/__standin/sys.js","@sciter":"/__standin/sciter.js","@debug":"/__standin/debug.js"}}</script>
<script src="/__standin/engine-standin.js"></script>`;

function fileFor(path) {
  if (path === "/__standin/engine-standin.js") return join(top, "test/engine-standin.js");
  if (path.startsWith("/__standin/")) return join(top, "test/standin-modules", path.slice("/__standin/".length));
  return join(appDir, normalize(path).replace(/^(\.\.[/\\])+/, ""));
}

export async function startServer() {
  if (!existsSync(join(appDir, "index.htm"))) throw new Error(`no pages in ${appDir}: run "npm run build" first`);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path === "/favicon.ico") {
      res.writeHead(204).end(); // asked by the browser, never by the pages
      return;
    }
    const file = fileFor(path);
    if (!existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    if (path === "/index.htm") body = body.toString("utf8").replace("<head>", `<head>\n${standIn}`);
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    res.end(body);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((ok) => server.close(ok)) };
}

// Playwright gives each launch a fresh profile of its own.
export async function startBrowser() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return { browser, close: () => browser.close() };
}

// One installer window: the page at 700x480 with a paused clock, ready once the window was shown.
export async function openInstaller(browser, server, engineConfig = {}, { prepare } = {}) {
  const page = await browser.newPage({ viewport: { width: 700, height: 480 } });
  const consoleLines = [];
  page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => consoleLines.push({ type: "pageerror", text: e.message }));
  await page.addInitScript((c) => (window.__engineConfig = c), engineConfig);
  await page.clock.install({ time: new Date("2025-01-01T00:00:00Z") });
  // Far enough ahead that a slow machine has not passed it yet: the clock only runs forward.
  await page.clock.pauseAt(new Date("2025-01-01T01:00:00Z"));
  if (prepare) await prepare(page);
  await page.goto(`${server.url}/index.htm`);
  await until(page, () => calls(page).then((all) => all.some((c) => c.name === "Window.this.state=" && c.args[0] === "WINDOW_SHOWN")));
  return { page, consoleLines };
}

export const calls = (page) => page.evaluate(() => window.__standin.take());
export const nativeCalls = async (page) =>
  (await calls(page)).filter((c) => c.name.startsWith("AppWindow.")).map((c) => [c.name.slice(10), ...c.args]);

// Runs one of the functions the page handed to a start method, as the engine would on the UI thread.
export const callBack = (page, which, ...args) =>
  page.evaluate(([w, a]) => window.__standin.callbacks[w](...a.map((v) => (typeof v === "string" && /^\d+n$/.test(v) ? BigInt(v.slice(0, -1)) : v))), [which, args]);

export async function until(page, condition, timeout = 10000) {
  const end = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`condition not met: ${condition}`);
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

export const screen = (page) => page.evaluate(() => location.hash || "/");
export const text = (page, selector) => page.locator(selector).first().innerText();

export async function saveScreenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  // Away from the buttons, and past the short style transitions.
  await page.mouse.move(1, 1);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
}
