import { ChevronDown } from "lucide-react";
import { useId, useRef, useState, type KeyboardEvent } from "react";
import { dropListClass, dropOptionClass } from "./listStyle";

export interface Choice<T extends string | number> {
  value: T;
  label: string;
}

// Letters typed within this time of each other make one search for a label's start.
const TYPE_AHEAD_MS = 700;

/**
 * A choice of one of a few fixed values, drawn in the page's own look (the engine's pop-up of a
 * select ignores the palette and the fonts). It answers as a select does: a click opens and
 * closes the list and a click on an entry takes it; on the closed field the arrows, Home and End
 * change the choice and Enter, Space or Alt+Down open the list; in the open list the arrows, Home
 * and End mark an entry, Enter or Space take it and Escape or Tab close the list without a change;
 * typed letters go to the next entry whose label starts with them. The button's `value` is the
 * chosen value as text, as a select's would be.
 */
export function ChoiceField<T extends string | number>({
  id,
  label,
  value,
  choices,
  onChange,
  className,
}: {
  id?: string;
  /** The field's accessible name when no label element names it. */
  label?: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: T) => void;
  className: string;
}) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const typed = useRef({ text: "", at: 0 });
  const listId = useId();
  const current = Math.max(
    0,
    choices.findIndex((c) => c.value === value),
  );

  const take = (index: number) => {
    setOpen(false);
    setActive(-1);
    if (index >= 0 && index < choices.length && choices[index].value !== value)
      onChange(choices[index].value);
  };

  const openList = () => {
    setOpen(true);
    setActive(current);
  };

  const close = () => {
    setOpen(false);
    setActive(-1);
  };

  /** The entry that typed letters lead to from `from`, or -1. */
  const typeAhead = (key: string, from: number): number => {
    const now = Date.now();
    const t = typed.current;
    t.text = now - t.at < TYPE_AHEAD_MS ? t.text + key.toLowerCase() : key.toLowerCase();
    t.at = now;
    // One letter again and again steps through the entries that start with it.
    const repeated = t.text.length > 1 && [...t.text].every((c) => c === t.text[0]);
    const needle = repeated ? t.text[0] : t.text;
    const start = repeated || t.text.length === 1 ? from + 1 : from;
    for (let k = 0; k < choices.length; k += 1) {
      const i = (start + k) % choices.length;
      if (choices[i].label.toLowerCase().startsWith(needle)) return i;
    }
    return -1;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    const last = choices.length - 1;
    if (open) {
      const moves: Record<string, number> = {
        ArrowDown: Math.min(last, active + 1),
        ArrowUp: Math.max(0, active - 1),
        Home: 0,
        End: last,
        PageDown: last,
        PageUp: 0,
      };
      if (e.key in moves) {
        e.preventDefault();
        setActive(moves[e.key]);
      } else if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        take(active);
      } else if (e.key === "Escape") {
        e.preventDefault();
        close();
      } else if (e.key === "Tab") {
        close();
      } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
        const found = typeAhead(e.key, active);
        if (found >= 0) setActive(found);
      }
      return;
    }
    if ((e.key === "ArrowDown" && e.altKey) || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      openList();
      return;
    }
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, current + 1),
      ArrowUp: Math.max(0, current - 1),
      Home: 0,
      End: last,
    };
    if (e.key in moves) {
      e.preventDefault();
      take(moves[e.key]);
    } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const found = typeAhead(e.key, current);
      if (found >= 0) take(found);
    }
  };

  const optionId = (i: number) => `${listId}-${i}`;

  return (
    <div className="relative">
      <button
        id={id}
        type="button"
        role="combobox"
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={open && active >= 0 ? optionId(active) : undefined}
        value={String(value)}
        onClick={() => (open ? close() : openList())}
        onKeyDown={onKeyDown}
        onBlur={close}
        className={`${className} flex cursor-pointer items-center text-left`}
      >
        <span className="min-w-0 flex-1 truncate">{choices[current]?.label}</span>
        <ChevronDown
          size={16}
          className="pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 text-vault-400"
          aria-hidden="true"
        />
      </button>
      <ul id={listId} role="listbox" aria-label={label} hidden={!open} className={dropListClass}>
        {choices.map((choice, i) => (
          <li
            key={String(choice.value)}
            id={optionId(i)}
            role="option"
            aria-selected={choice.value === value}
            data-value={String(choice.value)}
            // Pressing keeps the focus on the field, so the list is still there for the click.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => take(i)}
            onMouseEnter={() => setActive(i)}
            className={dropOptionClass(i === active)}
          >
            {choice.label}
          </li>
        ))}
      </ul>
    </div>
  );
}
