// The page's own drop-down list, shared by the name suggestions and the choice lists, so that no
// list opens in the engine's look.

/** The list box under its field. */
export const dropListClass =
  "absolute inset-x-0 top-full z-30 mt-1 max-h-56 overflow-y-auto rounded-lg border border-vault-700 bg-vault-900 py-1 shadow-xl shadow-black/20";

/** One entry of the list; the marked one (keyboard or pointer) tinted with the accent. */
export function dropOptionClass(marked: boolean): string {
  return `cursor-pointer px-3.5 py-2 text-sm ${marked ? "bg-accent/15 text-vault-50" : "text-vault-200"}`;
}
