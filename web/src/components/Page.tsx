import type { ReactNode } from "react";
import { PageHeader } from "./PageHeader";

/**
 * The frame of one screen of the unlocked page: a pane that scrolls on its own under a header that
 * stays in place. `actions` go to the right end of the header.
 */
export function Page({
  title,
  actions,
  children,
}: {
  title: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex-1 overflow-y-auto">
      <PageHeader title={title}>{actions}</PageHeader>
      <div className="mx-auto w-full max-w-6xl px-8 py-8">{children}</div>
    </div>
  );
}
