// The engine's page-side calls (see ../engine-contract.md), recorded in order for the tests.
// Configure through window.__engineConfig before the page's scripts run.
(() => {
  const config = {
    language: "en",
    workarea: [0, 0, 1920, 1040],
    searchEngines: ["Tavrena", "Bing", "Yahoo", "Google", "DuckDuckGo", "Yandex"],
    autorun: true,
    autoUpdate: true,
    runAfterInstall: true,
    ...(window.__engineConfig || {}),
  };

  const calls = [];
  const callbacks = {};
  const hashListeners = {};

  function plain(value) {
    if (typeof value === "function") return "[function]";
    if (typeof value === "bigint") return `${value}n`;
    if (value instanceof Event) return `[event ${value.type}]`;
    return value;
  }

  function record(name, args) {
    calls.push({ name, args: args.map(plain), screens: document.querySelectorAll(".page").length });
  }

  const STATES = { WINDOW_SHOWN: 1, WINDOW_MINIMIZED: 2, WINDOW_MAXIMIZED: 3, WINDOW_HIDDEN: 4 };
  const stateName = (v) => Object.keys(STATES).find((k) => STATES[k] === v) ?? v;

  const env = {
    language() {
      record("Env.language", []);
      return config.language;
    },
    launch(address) {
      record("Env.launch", [address]);
      return true;
    },
  };

  const appWindow = {
    isUpdate: () => (record("AppWindow.isUpdate", []), false),
    getAutorun: () => (record("AppWindow.getAutorun", []), config.autorun),
    getAutoUpdate: () => (record("AppWindow.getAutoUpdate", []), config.autoUpdate),
    getRunAfterInstall: () => (record("AppWindow.getRunAfterInstall", []), config.runAfterInstall),
    getSearchEngines: () => (record("AppWindow.getSearchEngines", []), [...config.searchEngines]),
    setAutorun: (...a) => record("AppWindow.setAutorun", a),
    setAutoUpdate: (...a) => record("AppWindow.setAutoUpdate", a),
    setSearch: (...a) => record("AppWindow.setSearch", a),
    setRunAfterInstall: (...a) => record("AppWindow.setRunAfterInstall", a),
    quit: () => record("AppWindow.quit", []),
    startCheck(done) {
      record("AppWindow.startCheck", [done]);
      callbacks.check = done;
    },
    startDownload(progress, done) {
      record("AppWindow.startDownload", [progress, done]);
      callbacks.progress = progress;
      callbacks.download = done;
    },
    startInstall(done) {
      record("AppWindow.startInstall", [done]);
      callbacks.install = done;
    },
  };

  let state = STATES.WINDOW_SHOWN;
  const thisWindow = {
    get state() {
      return state;
    },
    set state(v) {
      record("Window.this.state=", [stateName(v)]);
      state = v;
    },
    set isMinimizable(v) {
      record("Window.this.isMinimizable=", [v]);
    },
    set isTopmost(v) {
      record("Window.this.isTopmost=", [v]);
    },
    screenBox(...args) {
      record("Window.this.screenBox", args);
      return [...config.workarea];
    },
    move(...args) {
      record("Window.this.move", args);
    },
    close() {
      record("Window.this.close", []);
    },
    on(name, handler) {
      record("Window.this.on", [name, handler]);
      (hashListeners[name] ??= []).push(handler);
      return thisWindow;
    },
    dispatchEvent(event) {
      record("Window.this.dispatchEvent", [event]);
      for (const handler of hashListeners[event.type] ?? []) handler(event);
      return true;
    },
    AppWindow: appWindow,
  };

  // Added to the DOM's own Window, never in its place.
  Object.assign(Window, STATES);
  Window.this = thisWindow;

  // "^name" handles the event while it sinks, as the engine does.
  document.on = function (name, selector, handler) {
    record("document.on", [name, selector, handler]);
    const sinking = name.startsWith("^");
    document.addEventListener(
      sinking ? name.slice(1) : name,
      (event) => {
        const element = event.target instanceof Element ? event.target.closest(selector) : null;
        if (element) handler(event, element);
      },
      sinking,
    );
    return document;
  };

  window.__standin = {
    calls,
    callbacks,
    modules: { "@env": env, "@sys": {}, "@sciter": {}, "@debug": {} },
    // Calls as plain data, for the test side.
    take: () => calls.map((c) => ({ ...c })),
  };
})();
