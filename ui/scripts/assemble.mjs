// Gathers the archive's items into one folder: node scripts/assemble.mjs <folder>
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { items } from "./items.mjs";
import { buildDir } from "./site.mjs";

const top = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const built = resolve(top, buildDir);
const out = resolve(process.argv[2] ?? join(built, "app"));

rmSync(out, { recursive: true, force: true });
for (const [name, source] of items) {
  const from = source.startsWith("@build/") ? join(built, source.slice(7)) : join(top, source);
  if (!existsSync(from)) {
    console.error(`missing ${source}: run the build first`);
    process.exit(1);
  }
  mkdirSync(dirname(join(out, name)), { recursive: true });
  cpSync(from, join(out, name));
}
