import { Info, Lock, Settings } from "lucide-react";
import { useLocation, useNavigate } from "react-router-dom";
import { DRAG_REGION } from "../lib/dragRegion";
import { navItemsFor } from "../lib/roles";
import { useLockPage, useSession } from "../lib/session";
import { ProductMark } from "./ProductMark";
import { RoleBadge } from "./RoleBadge";

export function Sidebar() {
  const { session } = useSession();
  const location = useLocation();
  const navigate = useNavigate();
  const lockPage = useLockPage();
  if (!session) return null;

  const items = navItemsFor(session.user.role);
  const plain =
    "flex w-full items-center gap-3 rounded-lg border border-transparent px-3 py-2 text-sm font-medium text-vault-400 transition-all hover:bg-vault-800/60 hover:text-vault-100";

  return (
    <aside className="flex h-full w-64 shrink-0 flex-col border-r border-vault-800 bg-vault-900/60">
      <div
        {...DRAG_REGION}
        className="flex h-14 shrink-0 items-center gap-3 border-b border-vault-800 px-5"
      >
        <ProductMark size="sm" />
        <span className="text-base font-semibold tracking-tight text-vault-50">Tarnwick</span>
      </div>

      <div className="border-b border-vault-800 px-5 py-4">
        <div className="flex items-center justify-between gap-2">
          <span className="truncate text-sm font-semibold text-vault-100">
            {session.user.username}
          </span>
          <RoleBadge role={session.user.role} size="sm" />
        </div>
        <p
          className="mt-1.5 truncate font-mono text-[11px] text-vault-500"
          title={session.vaultPath || "Local vault"}
        >
          {session.vaultPath || "Local vault"}
        </p>
      </div>

      <nav className="flex-1 space-y-1 overflow-y-auto px-3 py-4" aria-label="Main">
        {items.map(({ path, label, icon: Icon }) => {
          const active = location.pathname.startsWith(path);
          return (
            <button
              key={path}
              type="button"
              onClick={() => navigate(path)}
              aria-current={active ? "page" : undefined}
              className={
                active
                  ? "flex w-full items-center gap-3 rounded-lg border border-accent/20 bg-accent/10 px-3 py-2 text-sm font-medium text-accent"
                  : plain
              }
            >
              <Icon size={18} aria-hidden="true" />
              {label}
            </button>
          );
        })}
      </nav>

      <div className="space-y-1 border-t border-vault-800 px-3 py-3">
        <button type="button" onClick={() => navigate("/settings")} className={plain}>
          <Settings size={18} aria-hidden="true" />
          Settings
        </button>
        <button type="button" onClick={() => navigate("/about")} className={plain}>
          <Info size={18} aria-hidden="true" />
          About
        </button>
        <button
          type="button"
          onClick={lockPage}
          className="flex w-full items-center gap-3 rounded-lg border border-transparent px-3 py-2 text-sm font-medium text-danger transition-all hover:bg-danger/10"
        >
          <Lock size={18} aria-hidden="true" />
          Lock Vault
        </button>
      </div>
    </aside>
  );
}
