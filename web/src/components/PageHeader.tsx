import type { ReactNode } from "react";
import { DRAG_REGION } from "../lib/dragRegion";

/** The bar at the top of every screen: stays in place while the screen scrolls, and drags the window. */
export function PageHeader({ title, children }: { title: ReactNode; children?: ReactNode }) {
  return (
    <header
      {...DRAG_REGION}
      className="sticky top-0 z-10 flex h-14 shrink-0 items-center justify-between gap-4 border-b border-vault-800 bg-vault-950/80 px-8 backdrop-blur-md"
    >
      <h1 className="text-lg font-semibold tracking-tight text-vault-50">{title}</h1>
      {children && <div className="flex items-center gap-3">{children}</div>}
    </header>
  );
}
