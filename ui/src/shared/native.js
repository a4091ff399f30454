// The program's native object; a method it does not offer is not called.
export function callNative(method, ...args) {
  const native = Window.this.AppWindow;
  if (native && method in native) return native[method](...args);
  return undefined;
}
