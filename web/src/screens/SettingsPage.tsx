import { Clock, FolderOpen, Info, Moon, Palette, Sun, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { ChoiceField } from "../components/ChoiceField";
import { Page } from "../components/Page";
import { AUTO_LOCK_CHOICES, saveAutoLockMinutes, useAutoLockMinutes } from "../lib/autoLock";
import { useSession } from "../lib/session";
import { loadTheme, saveTheme, type Theme } from "../lib/theme";

const AUTO_LOCK_MINUTE_CHOICES = AUTO_LOCK_CHOICES.map((c) => ({
  value: c.minutes,
  label: c.label,
}));

function Section({
  icon: Icon,
  title,
  children,
}: {
  icon: LucideIcon;
  title: string;
  children: ReactNode;
}) {
  return (
    <section className="rounded-xl border border-vault-800 bg-vault-900/60 p-6">
      <h2 className="mb-4 flex items-center gap-2.5 text-sm font-semibold text-vault-50">
        <Icon size={18} className="text-accent" aria-hidden="true" />
        {title}
      </h2>
      {children}
    </section>
  );
}

export function SettingsPage() {
  const { session } = useSession();
  const autoLockMinutes = useAutoLockMinutes();
  const [theme, setTheme] = useState<Theme>(() => loadTheme());
  if (!session) return null;

  const chooseTheme = (next: Theme) => {
    setTheme(next);
    saveTheme(next);
  };

  const themeButton = (value: Theme, label: string, Icon: LucideIcon) => {
    const current = theme === value;
    return (
      <button
        type="button"
        onClick={() => chooseTheme(value)}
        aria-pressed={current}
        className={`flex flex-1 items-center justify-center gap-2 rounded-lg border px-4 py-2.5 text-sm font-medium transition-all ${
          current
            ? "border-accent/40 bg-accent/10 text-accent"
            : "border-vault-700 bg-vault-800/40 text-vault-300 hover:border-vault-600 hover:text-vault-100"
        }`}
      >
        <Icon size={16} aria-hidden="true" />
        {label}
      </button>
    );
  };

  return (
    <Page title="Settings">
      <div className="max-w-2xl space-y-5">
        <Section icon={FolderOpen} title="Vault Location">
          <div className="break-all rounded-lg border border-vault-800 bg-vault-950/60 px-3.5 py-2.5 font-mono text-xs text-vault-200">
            {session.vaultPath || "Local vault"}
          </div>
          <p className="mt-2.5 text-xs text-vault-500">
            Point this to a SharePoint, OneDrive, or Google Drive synced folder for team access.
          </p>
        </Section>

        <Section icon={Clock} title="Auto-Lock">
          <div className="flex items-center gap-3 text-sm text-vault-300">
            <ChoiceField
              label="Auto-lock after"
              value={autoLockMinutes}
              choices={AUTO_LOCK_MINUTE_CHOICES}
              onChange={saveAutoLockMinutes}
              className="min-w-[9.5rem] rounded-lg border border-vault-700 bg-vault-950/60 py-2 pl-3 pr-9 text-sm text-vault-100 transition-all hover:border-vault-600 focus:border-accent/60"
            />
            <span>of inactivity</span>
          </div>
        </Section>

        <Section icon={Palette} title="Theme">
          <div className="flex gap-3">
            {themeButton("dark", "Dark", Moon)}
            {themeButton("light", "Light", Sun)}
          </div>
          <p className="mt-2.5 text-xs text-vault-500">
            Changes apply instantly and are remembered for next launch.
          </p>
        </Section>

        <Section icon={Info} title="About">
          <div className="space-y-1 text-sm">
            <p className="font-medium text-vault-100">Tarnwick v1.0.0</p>
            <p className="text-vault-400">AES-256-GCM encryption · Argon2id key derivation</p>
            <p className="text-vault-400">
              Built with C++, GTK/WebKitGTK, React, TypeScript and Tailwind CSS
            </p>
          </div>
        </Section>
      </div>
    </Page>
  );
}
