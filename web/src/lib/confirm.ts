/**
 * Asks the native yes/no question of a destructive action and waits for the answer: true only for
 * the confirming answer; a dismissed question, or one the shell could not show, counts as "no".
 * It is asked as a question (the shell shows the question's image), not as a warning.
 */
export async function confirmAction(text: string, title: string): Promise<boolean> {
  try {
    const { ask } = await import("../plugins/dialog");
    return (await ask(text, { title })) === true;
  } catch {
    return false;
  }
}
