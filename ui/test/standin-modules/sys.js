// The engine module "@sys": the pages load it and use none of it.
export {};
