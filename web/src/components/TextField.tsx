import { forwardRef, type InputHTMLAttributes, type ReactNode } from "react";

/** The look of every text box of the page's forms (unlock, import, users). */
export const fieldClass =
  "w-full rounded-lg border border-vault-700 bg-vault-950/60 px-3.5 py-2.5 text-sm text-vault-50 placeholder:text-vault-500 outline-none transition-all focus:border-accent/60 focus:ring-2 focus:ring-accent/20";

/** The small upper-case caption above a form's box. */
export const labelClass =
  "mb-1.5 block text-xs font-semibold uppercase tracking-wider text-vault-400";

export function FieldLabel({
  htmlFor,
  className = labelClass,
  children,
}: {
  htmlFor: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <label htmlFor={htmlFor} className={className}>
      {children}
    </label>
  );
}

/** A one-line text box in the form look; `className` adds to it (room for an icon, a font). */
export const TextField = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function TextField({ className = "", type = "text", ...rest }, ref) {
    return <input ref={ref} type={type} className={`${fieldClass} ${className}`} {...rest} />;
  },
);
