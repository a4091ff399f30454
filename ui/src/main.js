import { mount, flushSync } from "svelte";
import { waitLocale } from "svelte-i18n";
import { bootstrapSciter } from "./bootstrapSciter.js";
import { initLocales } from "./initLocales.js";
import { placeWindow } from "./shared/window.js";
import App from "./App.svelte";

async function main() {
  await bootstrapSciter();
  initLocales(Env.language());
  await waitLocale();
  // Hidden until the first screen is in place, sized and placed.
  Window.this.state = Window.WINDOW_HIDDEN;
  mount(App, { target: document.body });
  flushSync();
  Window.this.isMinimizable = true;
  Window.this.isTopmost = true;
  placeWindow(Window.this);
  Window.this.state = Window.WINDOW_SHOWN;
}

main();
