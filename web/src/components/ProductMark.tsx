import { ShieldCheck } from "lucide-react";

/** The product's shield on the accent gradient. */
export function ProductMark({ size = "md" }: { size?: "sm" | "md" | "lg" }) {
  const box =
    size === "sm"
      ? "h-8 w-8 rounded-lg"
      : size === "md"
        ? "h-14 w-14 rounded-2xl"
        : "h-20 w-20 rounded-3xl";
  const icon = size === "sm" ? 18 : size === "md" ? 28 : 40;
  return (
    <div
      className={`flex shrink-0 items-center justify-center bg-gradient-to-br from-accent to-accent-dark shadow-lg shadow-accent/25 ${box}`}
    >
      <ShieldCheck size={icon} className="text-vault-950" strokeWidth={2.25} aria-hidden="true" />
    </div>
  );
}
