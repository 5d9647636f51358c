// The page's picture through WebGL: sharp (every source row and column as
// tall and wide as the others: each output pixel the mix of the source
// pixels it covers, by how much of it each covers) or with the VGA monitor's
// look, computed in a fragment shader the way the native host computes it
// on the processor (host/crt.h): the 400 double-scanned lines as beams
// centred on (i + 0.5) * H / 400 output rows, Gaussian spots as bright at
// their centre as the line's light and wider where brighter (sigma 0.2 to
// 0.4 line pitches, growing with the light's square root, never under 0.9
// output rows), sampled over each pixel's area; the monitor's gamma (2.5),
// a horizontal softness of 0.4 dot, an optional aperture grille (stripes
// three output columns wide, the other two components at 0.75 of their
// light) and today's display's gamma (2.2). Under three output rows a line
// the look is the sharp picture.
//
// A classic script: it defines createCrtRenderer(canvas), which returns an
// object with draw(rgba, width, height, options), or null where the canvas
// has no WebGL, or only WebGL drawn by the processor (SwiftShader, llvmpipe:
// the browser's "major performance caveat"; there the look costs hundreds of
// milliseconds a picture, bench/RESULTS.md), and the page then draws on a 2D
// canvas. createCrtRenderer(canvas, { software: true }) takes such WebGL
// too (the tests, which have no GPU). draw() takes the
// machine's picture as RGBA bytes (width x height: 320 x 200 or 720 x 400)
// and fills the canvas's drawing buffer with it (the caller sizes the canvas
// at 4:3, in device pixels); options.look is 'plain' (the default), 'crt'
// or 'crt-grille'. It returns false when the context is lost (the caller
// may make a renderer again). The drawing buffer is kept, so that the
// canvas can be saved as a picture after drawing.
'use strict';
(function (root) {
  const kVertex = `
attribute vec2 a_at;
void main() { gl_Position = vec4(a_at, 0.0, 1.0); }
`;

  const kFragment = `
precision highp float;
uniform sampler2D u_picture;
uniform vec2 u_src;    // the picture's size in pixels
uniform vec2 u_out;    // the drawing buffer's
uniform int u_look;    // 0 sharp, 1 beams, 2 beams behind the grille
uniform float u_lines; // raster lines: 400

vec3 texel(float x, float y) {
  x = clamp(x, 0.0, u_src.x - 1.0);
  y = clamp(y, 0.0, u_src.y - 1.0);
  return texture2D(u_picture, (vec2(x, y) + 0.5) / u_src).rgb;
}

// One axis of the sharp scale: the output pixel centred on c (output
// pixels) spans [s0, s1) source pixels; the first source pixel it covers
// and the share of the second.
vec2 sharpAxis(float c, float n_src, float n_out) {
  float s0 = (c - 0.5) * n_src / n_out, s1 = (c + 0.5) * n_src / n_out;
  float first = floor(s0);
  float share = s1 > first + 1.0 ? (s1 - (first + 1.0)) / (s1 - s0) : 0.0;
  return vec2(first, clamp(share, 0.0, 1.0));
}

vec3 sharp(vec2 at) {
  vec2 ax = sharpAxis(at.x, u_src.x, u_out.x), ay = sharpAxis(at.y, u_src.y, u_out.y);
  vec3 top = mix(texel(ax.x, ay.x), texel(ax.x + 1.0, ay.x), ax.y);
  vec3 bottom = mix(texel(ax.x, ay.x + 1.0), texel(ax.x + 1.0, ay.x + 1.0), ax.y);
  return mix(top, bottom, ay.y);
}

// The normal distribution's integral up to z (a logistic fit).
float phi(float z) { return 1.0 / (1.0 + exp(-1.702 * z)); }

vec3 lightOf(vec3 c) { return pow(c, vec3(2.5)); }

// A line's light at source column u (source pixels), through the video
// amplifier's softness (sigma in source pixels).
vec3 lineLight(float row, float u, float sigma) {
  float j0 = floor(u);
  vec3 sum = vec3(0.0);
  float weights = 0.0;
  for (int k = -2; k <= 2; ++k) {
    float j = j0 + float(k);
    float w = phi((u - j) / sigma) - phi((u - j - 1.0) / sigma);
    sum += w * lightOf(texel(j, row));
    weights += w;
  }
  return sum / weights;
}

vec3 beams(vec2 at) {
  float rows_per_line = u_out.y / u_lines;
  bool doubled = u_src.y * 2.0 <= u_lines + 0.5;
  float dots = doubled ? 2.0 : 1.0;  // dots a source pixel: mode 13h's are two wide
  float sigma_across = 0.4 / dots;
  float line_at = at.y / rows_per_line;  // the pixel's centre, in lines
  float base = floor(line_at - 0.5);
  vec3 light = vec3(0.0);
  for (int k = -1; k <= 2; ++k) {
    float line = base + float(k);
    if (line < 0.0 || line >= u_lines) continue;
    float row = doubled ? floor(line * 0.5) : line;
    // Across: the mean of two samples over the pixel's width.
    float du = 0.25 * u_src.x / u_out.x, u = at.x * u_src.x / u_out.x;
    vec3 v = 0.5 * (lineLight(row, u - du, sigma_across) + lineLight(row, u + du, sigma_across));
    vec3 sigma = max(0.2 + 0.2 * sqrt(v), vec3(0.9 / rows_per_line));
    // Down: the beam's profile averaged over the pixel's height.
    vec3 profile = vec3(0.0);
    for (int s = 0; s < 8; ++s) {
      float d = (at.y + (float(s) + 0.5) / 8.0 - 0.5) / rows_per_line - (line + 0.5);
      profile += exp(-d * d / (2.0 * sigma * sigma));
    }
    light += v * profile / 8.0;
  }
  if (u_look == 2) {
    float stripe = mod(floor(at.x), 3.0);
    light *= vec3(stripe == 0.0 ? 1.0 : 0.75, stripe == 1.0 ? 1.0 : 0.75, stripe == 2.0 ? 1.0 : 0.75);
  }
  return pow(clamp(light, 0.0, 1.0), vec3(1.0 / 2.2));
}

void main() {
  vec2 at = vec2(gl_FragCoord.x, u_out.y - gl_FragCoord.y);  // from the top left, pixel centres at .5
  bool show_beams = u_look != 0 && u_out.y >= 3.0 * u_lines;
  gl_FragColor = vec4(show_beams ? beams(at) : sharp(at), 1.0);
}
`;

  function compile(gl, type, source) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader) || 'shader');
    return shader;
  }

  function createCrtRenderer(canvas, options = {}) {
    let gl = null;
    try {
      gl = canvas.getContext('webgl', { alpha: false, antialias: false, preserveDrawingBuffer: true,
                                        failIfMajorPerformanceCaveat: !options.software });
    } catch (e) {
      gl = null;
    }
    if (!gl) return null;
    if (!options.software) {
      // The browser may not call it a caveat: the renderer's name tells.
      const info = gl.getExtension('WEBGL_debug_renderer_info');
      const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      if (/swiftshader|llvmpipe|softpipe|software/i.test(name)) return null;
    }
    let program, texture, uniforms;
    try {
      program = gl.createProgram();
      gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, kVertex));
      gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, kFragment));
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
      gl.useProgram(program);
      // One triangle over the whole buffer.
      const corners = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, corners);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
      const at = gl.getAttribLocation(program, 'a_at');
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
      texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      for (const [name, value] of [['TEXTURE_MIN_FILTER', 'NEAREST'], ['TEXTURE_MAG_FILTER', 'NEAREST'],
                                   ['TEXTURE_WRAP_S', 'CLAMP_TO_EDGE'], ['TEXTURE_WRAP_T', 'CLAMP_TO_EDGE']])
        gl.texParameteri(gl.TEXTURE_2D, gl[name], gl[value]);
      uniforms = {};
      for (const name of ['u_picture', 'u_src', 'u_out', 'u_look', 'u_lines'])
        uniforms[name] = gl.getUniformLocation(program, name);
    } catch (e) {
      return null;
    }
    const looks = { plain: 0, crt: 1, 'crt-grille': 2 };
    return {
      draw(rgba, width, height, options = {}) {
        if (gl.isContextLost()) return false;
        const bytes = rgba instanceof Uint8Array ? rgba : new Uint8Array(rgba.buffer || rgba, rgba.byteOffset || 0,
                                                                         width * height * 4);
        gl.useProgram(program);
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, bytes);
        gl.viewport(0, 0, canvas.width, canvas.height);
        gl.uniform1i(uniforms.u_picture, 0);
        gl.uniform2f(uniforms.u_src, width, height);
        gl.uniform2f(uniforms.u_out, canvas.width, canvas.height);
        gl.uniform1i(uniforms.u_look, looks[options.look] || 0);
        gl.uniform1f(uniforms.u_lines, height < 300 ? height * 2 : height);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        return true;
      },
    };
  }

  root.createCrtRenderer = createCrtRenderer;
  if (typeof module !== 'undefined' && module.exports) module.exports = { createCrtRenderer };
})(typeof self !== 'undefined' ? self : this);
