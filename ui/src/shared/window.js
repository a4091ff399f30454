export const W_WIDTH = 700;
export const W_HEIGHT = 480;

// Only the right and bottom edges count, and only x is kept non-negative.
export function windowPosition([, , right, bottom]) {
  return { x: Math.abs((right - W_WIDTH) / 2), y: (bottom - W_HEIGHT) / 2 };
}

export function placeWindow(win) {
  const { x, y } = windowPosition(win.screenBox("workarea", "rect"));
  win.move(x, y, W_WIDTH, W_HEIGHT, "client");
}
