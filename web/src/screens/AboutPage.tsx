import { Lock, ShieldCheck, Users, type LucideIcon } from "lucide-react";
import { Page } from "../components/Page";

export function FeatureCard({
  icon: Icon,
  title,
  body,
}: {
  icon: LucideIcon;
  title: string;
  body: string;
}) {
  return (
    <div className="rounded-xl border border-vault-800 bg-vault-900/60 p-5">
      <div className="flex h-10 w-10 items-center justify-center rounded-lg bg-accent/10 text-accent">
        <Icon size={20} aria-hidden="true" />
      </div>
      <h3 className="mt-4 text-sm font-semibold text-vault-50">{title}</h3>
      <p className="mt-1.5 text-xs leading-relaxed text-vault-400">{body}</p>
    </div>
  );
}

const FEATURES: { icon: LucideIcon; title: string; body: string }[] = [
  {
    icon: Lock,
    title: "Encrypted at rest",
    body: "AES-256-GCM with Argon2id key derivation. Passphrase never stored.",
  },
  {
    icon: Users,
    title: "Role-based access",
    body: "Admin, Editor, Viewer, Developer. Environments gated per role.",
  },
  {
    icon: ShieldCheck,
    title: "No server required",
    body: "Point the vault at any folder. Sync via whatever you already use.",
  },
];

export function AboutPage() {
  return (
    <Page title="About">
      <div className="max-w-3xl space-y-5">
        <section className="rounded-xl border border-vault-800 bg-vault-900/60 p-6">
          <div className="flex items-center gap-5">
            <div className="flex h-16 w-16 shrink-0 items-center justify-center rounded-2xl bg-gradient-to-br from-accent to-accent-dark shadow-lg shadow-accent/25">
              <ShieldCheck
                size={32}
                className="text-slate-950"
                strokeWidth={2.25}
                aria-hidden="true"
              />
            </div>
            <div>
              <h2 className="text-2xl font-bold tracking-tight text-vault-50">Tarnwick</h2>
              <p className="mt-0.5 text-sm text-vault-400">
                Encrypted configuration manager · v1.0.0
              </p>
            </div>
          </div>
          <p className="mt-5 text-sm leading-relaxed text-vault-300">
            Tarnwick is a cross-platform desktop vault that keeps your{" "}
            <strong className="font-semibold text-vault-50">appsettings</strong> and environment
            configs encrypted at rest, shareable across a team, and controlled by role-based
            permissions. No server. No cloud lock-in. Just a folder you point anywhere.
          </p>
        </section>

        <section className="rounded-xl border border-vault-800 bg-vault-900/60 p-6">
          <h2 className="text-sm font-semibold text-vault-50">Why this exists</h2>
          <p className="mt-3 text-sm leading-relaxed text-vault-300">
            Config files have a habit of leaking. They get emailed around, pasted into chat,
            committed to the wrong repo, or live in a shared drive where anyone with the link can
            grab production connection strings. Most teams either overengineer this with a secrets
            service, or underengineer it and hope.
          </p>
          <p className="mt-3 text-sm leading-relaxed text-vault-300">
            Tarnwick is the middle path: a tiny encrypted vault that lives on a folder you already
            share (SharePoint, OneDrive, Google Drive, a network share), where each team member
            unlocks with their own passphrase and only sees the environments their role permits.
          </p>
        </section>

        <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
          {FEATURES.map((feature) => (
            <FeatureCard key={feature.title} {...feature} />
          ))}
        </div>

        <section className="rounded-xl border border-vault-800 bg-vault-900/60 p-6">
          <h2 className="text-sm font-semibold text-vault-50">Built with</h2>
          <p className="mt-3 font-mono text-xs text-vault-300">
            GTK/WebKitGTK · C++ · React · TypeScript · Tailwind CSS
          </p>
        </section>
      </div>
    </Page>
  );
}
