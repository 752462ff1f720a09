import { forwardRef, type InputHTMLAttributes } from "react";
import { Eye, EyeOff } from "lucide-react";
import { TextField } from "./TextField";

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "type">;

/**
 * A passphrase box with the eye button that shows or hides what was typed. The shown state
 * belongs to the caller, so one button may govern a passphrase and its confirmation together;
 * `toggleLabel` names the button for both of its states.
 */
export const PassphraseField = forwardRef<
  HTMLInputElement,
  InputProps & { shown: boolean; onToggle: () => void; toggleLabel: { show: string; hide: string } }
>(function PassphraseField({ shown, onToggle, toggleLabel, className = "", ...rest }, ref) {
  return (
    <div className="relative">
      <TextField
        ref={ref}
        type={shown ? "text" : "password"}
        spellCheck={false}
        className={`pr-11 ${className}`}
        {...rest}
      />
      <button
        type="button"
        onClick={onToggle}
        aria-label={shown ? toggleLabel.hide : toggleLabel.show}
        className="absolute right-2 top-1/2 -translate-y-1/2 rounded-md p-1.5 text-vault-500 transition-colors hover:bg-vault-800 hover:text-vault-200"
      >
        {shown ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
      </button>
    </div>
  );
});
