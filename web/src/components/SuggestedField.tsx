import { useId, useState, type KeyboardEvent } from "react";
import { dropListClass, dropOptionClass } from "./listStyle";
import { fieldClass, labelClass } from "./TextField";

/** The suggestions that fit what is typed: those holding it (any letter case), the text itself left out. */
export function matchingSuggestions(suggestions: readonly string[], typed: string): string[] {
  const needle = typed.toLowerCase();
  return suggestions.filter((name) => name !== typed && name.toLowerCase().includes(needle));
}

/**
 * A name box that offers the names in `suggestions` in a list of the page's own look, under the
 * box while it has the focus, narrowed to the names that hold the typed text; any other text may
 * still be typed. Arrow keys walk the list, Enter takes the marked name, Escape closes the list.
 */
export function SuggestedField({
  id,
  label,
  listId,
  value,
  onChange,
  placeholder,
  suggestions,
}: {
  id: string;
  label: string;
  listId: string;
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  suggestions: readonly string[];
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const optionPrefix = useId();
  const shown = open ? matchingSuggestions(suggestions, value) : [];
  const expanded = shown.length > 0;

  const take = (name: string) => {
    onChange(name);
    setOpen(false);
    setActive(-1);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (!open) {
        setOpen(true);
        return;
      }
      const count = shown.length;
      if (count === 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      setActive((i) => (i < 0 && step < 0 ? count - 1 : (i + step + count) % count));
    } else if (e.key === "Enter" && expanded && active >= 0 && active < shown.length) {
      e.preventDefault();
      take(shown[active]);
    } else if (e.key === "Escape" && expanded) {
      e.preventDefault();
      setOpen(false);
      setActive(-1);
    }
  };

  return (
    <div>
      <label htmlFor={id} className={labelClass}>
        {label}
      </label>
      <div className="relative">
        <input
          id={id}
          type="text"
          role="combobox"
          aria-autocomplete="list"
          aria-expanded={expanded}
          aria-controls={listId}
          aria-activedescendant={expanded && active >= 0 ? `${optionPrefix}-${active}` : undefined}
          autoComplete="off"
          spellCheck={false}
          value={value}
          onChange={(e) => {
            onChange(e.target.value);
            setOpen(true);
            setActive(-1);
          }}
          onFocus={() => setOpen(true)}
          onBlur={() => {
            setOpen(false);
            setActive(-1);
          }}
          onKeyDown={onKeyDown}
          placeholder={placeholder}
          className={fieldClass}
        />
        <ul
          id={listId}
          role="listbox"
          aria-label={label}
          hidden={!expanded}
          className={dropListClass}
        >
          {shown.map((name, i) => (
            <li
              key={name}
              id={`${optionPrefix}-${i}`}
              role="option"
              aria-selected={i === active}
              // Pressing keeps the focus in the box, so the list is still there for the click.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => take(name)}
              onMouseEnter={() => setActive(i)}
              className={dropOptionClass(i === active)}
            >
              {name}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
