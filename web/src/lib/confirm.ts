/**
 * Asks the native yes/no question of a destructive action and waits for the answer: true only for
 * the confirming answer; a dismissed question, or one the shell could not show, counts as "no".
 */
export async function confirmAction(text: string, title: string): Promise<boolean> {
  try {
    const { ask } = await import("../plugins/dialog");
    return (await ask(text, { title, kind: "warning" })) === true;
  } catch {
    return false;
  }
}
