// The engine's own modules, loaded one after the other and kept as globals.
export async function bootstrapSciter() {
  globalThis.Env = await import("@env");
  globalThis.Sys = await import("@sys");
  globalThis.Sciter = await import("@sciter");
  globalThis.Debug = await import("@debug");
}
