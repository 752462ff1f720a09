// Role and environment tables. The page uses them only to decide what to show; the native side
// checks every request again.
import {
  CodeXml,
  Eye,
  FolderKey,
  LayoutDashboard,
  PenLine,
  Search,
  Shield,
  Upload,
  Users,
  type LucideIcon,
} from "lucide-react";
import type { EnvironmentMeta, Role } from "./types";

export const ROLES: readonly Role[] = ["admin", "editor", "viewer", "developer"];

export const ROLE_LABELS: Record<Role, string> = {
  admin: "Admin",
  editor: "Editor",
  viewer: "Viewer",
  developer: "Developer",
};

export const ROLE_STYLES: Record<Role, string> = {
  admin: "text-amber-400 bg-amber-400/10 border-amber-400/30",
  editor: "text-blue-400 bg-blue-400/10 border-blue-400/30",
  viewer: "text-emerald-400 bg-emerald-400/10 border-emerald-400/30",
  developer: "text-purple-400 bg-purple-400/10 border-purple-400/30",
};

export const ROLE_ICONS: Record<Role, LucideIcon> = {
  admin: Shield,
  editor: PenLine,
  viewer: Eye,
  developer: CodeXml,
};

export const ENV_ORDER: readonly string[] = [
  "development",
  "dev",
  "uat",
  "staging",
  "production",
  "prod",
];

export const ENV_STYLES: Record<string, string> = {
  development: "bg-green-500/20 text-green-400 border-green-500/30",
  dev: "bg-green-500/20 text-green-400 border-green-500/30",
  uat: "bg-blue-500/20 text-blue-400 border-blue-500/30",
  staging: "bg-orange-500/20 text-orange-400 border-orange-500/30",
  production: "bg-red-500/20 text-red-400 border-red-500/30",
  prod: "bg-red-500/20 text-red-400 border-red-500/30",
};

const NEUTRAL_ENV_STYLE = "bg-vault-600/20 text-vault-300 border-vault-500/30";

const DEVELOPER_ENVIRONMENTS: readonly string[] = ["development", "dev", "uat"];

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  /** Shown to admin and editor only. */
  writeOnly?: boolean;
  /** Shown to admin only. */
  adminOnly?: boolean;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { path: "/dashboard", label: "Dashboard", icon: LayoutDashboard },
  { path: "/configs", label: "Configs", icon: FolderKey },
  { path: "/search", label: "Search", icon: Search },
  { path: "/import", label: "Import", icon: Upload, writeOnly: true },
  { path: "/users", label: "Users", icon: Users, adminOnly: true },
];

export function navItemsFor(role: string): NavItem[] {
  return NAV_ITEMS.filter((item) => {
    if (item.adminOnly) return role === "admin";
    if (item.writeOnly) return role === "admin" || role === "editor";
    return true;
  });
}

export function canOpenEnvironment(role: string, environment: string): boolean {
  if (role !== "developer") return true;
  return DEVELOPER_ENVIRONMENTS.includes(environment.toLowerCase());
}

function envPosition(name: string): number {
  const index = ENV_ORDER.indexOf(name.toLowerCase());
  return index < 0 ? 99 : index;
}

export function sortEnvironments<T extends Pick<EnvironmentMeta, "name">>(
  environments: readonly T[],
): T[] {
  // Array.prototype.sort is stable, so names of equal position keep the manifest's order.
  return [...environments].sort((a, b) => envPosition(a.name) - envPosition(b.name));
}

export function envBadgeClasses(name: string): string {
  const key = name.toLowerCase();
  return Object.prototype.hasOwnProperty.call(ENV_STYLES, key)
    ? ENV_STYLES[key]
    : NEUTRAL_ENV_STYLE;
}
