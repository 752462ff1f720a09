import { CircleAlert } from "lucide-react";

/** What an admin-only screen shows everyone else in its place, with an optional line on why. */
export function AdminRequired({ detail }: { detail?: string }) {
  return (
    <div className="flex flex-1 items-center justify-center p-8">
      <div className="text-center">
        <CircleAlert size={40} className="mx-auto mb-4 text-vault-500" aria-hidden="true" />
        <p className="text-base font-semibold text-vault-100">Admin access required</p>
        {detail !== undefined && <p className="mt-1.5 text-sm text-vault-400">{detail}</p>}
      </div>
    </div>
  );
}
