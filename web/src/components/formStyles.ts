// The look of the text boxes and their labels on the admin forms (import, users).
export const fieldClass =
  "w-full rounded-lg border border-vault-700 bg-vault-950/60 px-3.5 py-2.5 text-sm text-vault-50 placeholder:text-vault-500 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/20";
export const labelClass =
  "mb-1.5 block text-xs font-semibold uppercase tracking-wider text-vault-400";
