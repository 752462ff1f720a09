/** @type {import('tailwindcss').Config} */
const vault = (n) => `rgb(var(--vault-${n}) / <alpha-value>)`;

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        vault: {
          50: vault(50),
          100: vault(100),
          200: vault(200),
          300: vault(300),
          400: vault(400),
          500: vault(500),
          600: vault(600),
          700: vault(700),
          800: vault(800),
          900: vault(900),
          950: vault(950),
        },
        // The accent, success and danger colours stay fixed in both themes.
        accent: {
          DEFAULT: "#e8a838",
          dark: "#c4891e",
          light: "rgb(240 195 109 / <alpha-value>)",
        },
        success: "#34d399",
        danger: "#f87171",
      },
      fontFamily: {
        sans: ['"DM Sans"', "system-ui", "sans-serif"],
        mono: ['"JetBrains Mono"', '"Fira Code"', "monospace"],
      },
      transitionTimingFunction: {
        DEFAULT: "cubic-bezier(.4, 0, .2, 1)",
      },
      keyframes: {
        fadeIn: {
          "0%": { opacity: "0" },
          "100%": { opacity: "1" },
        },
        slideUp: {
          "0%": { opacity: "0", transform: "translateY(12px)" },
          "100%": { opacity: "1", transform: "translateY(0)" },
        },
        spin: {
          "0%": { transform: "rotate(0deg)" },
          "100%": { transform: "rotate(360deg)" },
        },
        shimmer: {
          "0%, 100%": { opacity: "0.5" },
          "50%": { opacity: "1" },
        },
      },
      animation: {
        "fade-in": "fadeIn 0.4s ease-out",
        // "both" keeps a card with an entry delay hidden until its own animation starts.
        "slide-up": "slideUp 0.3s ease-out both",
        spin: "spin 1s linear infinite",
        shimmer: "shimmer 2s ease-in-out infinite",
      },
    },
  },
  plugins: [],
};
