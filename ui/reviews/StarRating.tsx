// Five stars: 1 to `value` in amber, the rest faint. When interactive, star i sets the value to i.

export function StarRating({
  value,
  size = 16,
  interactive = false,
  onChange,
}: {
  value: number;
  size?: number;
  interactive?: boolean;
  onChange?: (value: number) => void;
}) {
  const stars = [1, 2, 3, 4, 5];
  if (!interactive) {
    return (
      <span className="stars" role="img" aria-label={`${value} of 5 stars`}>
        {stars.map((i) => (
          <i
            key={i}
            className={`ti ti-star ${i <= value ? "star-on" : "star-off"}`}
            style={{ fontSize: size }}
            aria-hidden="true"
          />
        ))}
      </span>
    );
  }
  return (
    <span className="stars" role="radiogroup" aria-label="Your rating">
      {stars.map((i) => (
        <button
          key={i}
          type="button"
          role="radio"
          aria-checked={i === value}
          aria-label={i === 1 ? "1 star" : `${i} stars`}
          className="star-btn"
          onClick={() => onChange?.(i)}
        >
          <i className={`ti ti-star ${i <= value ? "star-on" : "star-off"}`} style={{ fontSize: size }} aria-hidden="true" />
        </button>
      ))}
    </span>
  );
}
