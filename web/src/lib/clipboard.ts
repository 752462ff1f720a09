/** Puts text on the clipboard; rejects when the web view offers no clipboard or refuses the write. */
export async function writeClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || !navigator.clipboard)
    throw new Error("clipboard unavailable");
  await navigator.clipboard.writeText(text);
}
