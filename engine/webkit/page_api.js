// The engine's script API of a window's page, set up before any script of the page runs:
// Window.this with the window's native objects, document.on, and the modules "@env", "@sys",
// "@sciter" and "@debug". Calls into the program are synchronous (__engineHost, from the web
// process extension); the program calls page functions through __engineDeliver.
(() => {
  const host = globalThis.__engineHost;
  if (typeof host !== "function") return;
  delete globalThis.__engineHost;

  // Functions handed to the program, by id; the id base keeps ids of an earlier document apart.
  const functions = new Map();
  let lastId = Math.floor(Math.random() * 2 ** 30) * 2 ** 22;

  // Values on the wire: JSON, with tagged objects for what JSON lacks.
  function toWire(v) {
    switch (typeof v) {
      case "undefined":
        return { u: 0 };
      case "bigint":
        return { b: v.toString() };
      case "function":
        functions.set(++lastId, v);
        return { f: lastId };
      case "number":
        return Number.isFinite(v) ? v : null;
      case "boolean":
      case "string":
        return v;
      case "object":
        if (v === null) return null;
        if (Array.isArray(v)) return v.map(toWire);
        return { m: Object.fromEntries(Object.entries(v).map(([k, x]) => [k, toWire(x)])) };
      default:
        return null;
    }
  }

  function fromWire(v) {
    if (v === null || typeof v !== "object") return v;
    if (Array.isArray(v)) return v.map(fromWire);
    if ("u" in v) return undefined;
    if ("b" in v) return BigInt(v.b);
    if ("f" in v) return functions.get(v.f);
    if ("e" in v) return v.e;
    if ("m" in v) return Object.fromEntries(Object.entries(v.m).map(([k, x]) => [k, fromWire(x)]));
    return undefined;
  }

  // One synchronous request; an error result of a native method is thrown as a TypeError.
  function request(what) {
    const answer = JSON.parse(host(JSON.stringify(what)));
    if ("fail" in answer) throw new TypeError(answer.fail);
    const r = answer.r;
    if (r !== null && typeof r === "object" && !Array.isArray(r) && "e" in r) throw new TypeError(r.e);
    return fromWire(r);
  }

  Object.defineProperty(globalThis, "__engineDeliver", {
    value(kind, id, args) {
      if (kind === "release") {
        functions.delete(id);
        return;
      }
      const f = functions.get(id);
      if (typeof f !== "function") return;
      try {
        f(...JSON.parse(args).map(fromWire));
      } catch (error) {
        console.error(error);
      }
    },
  });

  // Window.this.<name>: the native object of that class name, its methods from its passport.
  const natives = new Map();
  function nativeObject(name) {
    const methods = request({ op: "object", name });
    if (!Array.isArray(methods)) return undefined;
    const key = methods.join("\n");
    const known = natives.get(name);
    if (known && known.key === key) return known.object;
    const object = {};
    for (const method of methods) {
      Object.defineProperty(object, method, {
        enumerable: true,
        value: (...args) => request({ op: "call", name, method, args: args.map(toWire) }),
      });
    }
    natives.set(name, { key, object });
    return object;
  }

  const windowRequest = (what, more = {}) => request({ op: "window", what, ...more });
  const events = new EventTarget();
  const thisWindow = {
    get state() {
      return windowRequest("state");
    },
    set state(value) {
      windowRequest("state", { value });
    },
    get isMinimizable() {
      return windowRequest("isMinimizable");
    },
    set isMinimizable(value) {
      windowRequest("isMinimizable", { value: !!value });
    },
    get isTopmost() {
      return windowRequest("isTopmost");
    },
    set isTopmost(value) {
      windowRequest("isTopmost", { value: !!value });
    },
    screenBox(area, part = "rect") {
      return windowRequest("screenBox", { area, part });
    },
    move(x, y, w, h, client) {
      windowRequest("move", { x, y, w, h, client: client === "client" });
    },
    close() {
      windowRequest("close");
    },
    on(name, handler) {
      events.addEventListener(name, handler);
      return windowThis;
    },
    off(name, handler) {
      events.removeEventListener(name, handler);
      return windowThis;
    },
    dispatchEvent(event) {
      return events.dispatchEvent(event);
    },
  };
  const windowThis = new Proxy(thisWindow, {
    get(target, property, receiver) {
      if (property in target || typeof property !== "string") return Reflect.get(target, property, receiver);
      return nativeObject(property);
    },
    has(target, property) {
      return property in target || (typeof property === "string" && nativeObject(property) !== undefined);
    },
  });

  // Added to the DOM's own Window, never in its place.
  Object.assign(Window, { WINDOW_SHOWN: 1, WINDOW_MINIMIZED: 2, WINDOW_MAXIMIZED: 3, WINDOW_HIDDEN: 4 });
  Object.defineProperty(Window, "this", { value: windowThis, configurable: true });

  // document.on(name, [selector,] handler): "^name" handles the event while it sinks.
  Object.defineProperty(document, "on", {
    configurable: true,
    writable: true,
    value(name, selector, handler) {
      if (typeof selector === "function") [selector, handler] = [null, selector];
      const sinking = name.startsWith("^");
      this.addEventListener(
        sinking ? name.slice(1) : name,
        (event) => {
          if (!selector) return handler.call(this, event, this);
          const target = event.target instanceof Element ? event.target : event.target?.parentElement;
          const element = target?.closest(selector);
          if (element) return handler.call(element, event, element);
        },
        sinking,
      );
      return this;
    },
  });

  globalThis[Symbol.for("engine.env")] = Object.freeze({
    language: () => request({ op: "env", what: "language" }),
    launch: (address) => request({ op: "env", what: "launch", address: String(address) }),
  });

  const map = document.createElement("script");
  map.type = "importmap";
  map.textContent = JSON.stringify({
    imports: {
      "@env": "this://engine/env.js",
      "@sys": "this://engine/sys.js",
      "@sciter": "this://engine/sciter.js",
      "@debug": "this://engine/debug.js",
    },
  });
  (document.head ?? document.documentElement).appendChild(map);
})();
