// The brand: a square holding a rising line chart in the accent colour, beside the name.

export const BRAND_PATH = "M3 18 L9 14 L12 16 L15 4 L16.5 16 L21 12";

export function BrandIcon({ size = 28 }: { size?: number }) {
  return (
    // The stylesheet sizes the usual 28 px; only another size is set on the element, so the page's
    // static splash and this markup stay the same.
    <span className="brand-icon" style={size === 28 ? undefined : { width: size, height: size }} aria-hidden="true">
      <svg viewBox="0 0 24 24" width={Math.round(size * 0.68)} height={Math.round(size * 0.68)} fill="none">
        <path d={BRAND_PATH} stroke="var(--amber)" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </span>
  );
}

export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <span className="brand">
      <BrandIcon size={size} />
      <span className="brand-name">Varnel</span>
    </span>
  );
}
